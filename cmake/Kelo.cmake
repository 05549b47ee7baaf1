# kelo_library(<target> SOURCES ... [DEPS ...]): one library per folder, headers included as
# "folder/File.h" from the repository root.
function(kelo_library target)
  cmake_parse_arguments(K "" "" "SOURCES;DEPS" ${ARGN})
  add_library(${target} STATIC ${K_SOURCES})
  target_include_directories(${target} PUBLIC ${CMAKE_SOURCE_DIR})
  target_link_libraries(${target} PUBLIC ${K_DEPS})
endfunction()

# kelo_test(<target> SOURCES ... [DEPS ...]): one GoogleTest executable per subsystem, tests
# discovered into CTest so they run in parallel.
function(kelo_test target)
  cmake_parse_arguments(K "" "" "SOURCES;DEPS" ${ARGN})
  add_executable(${target} ${K_SOURCES})
  target_link_libraries(${target} PRIVATE ${K_DEPS} GTest::gmock GTest::gtest_main)
  gtest_discover_tests(${target} DISCOVERY_TIMEOUT 60 PROPERTIES TIMEOUT 120)
endfunction()
