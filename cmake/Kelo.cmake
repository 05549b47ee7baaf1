# Every library and program sees only the headers of itself and of what it links: each gets an
# include root of its own in the build tree, <build>/include/<target>/, holding its folder under
# the folder's own path (links to the sources), so headers are still spelled "folder/File.h".
# A sub-folder that is a library of its own (it has a CMakeLists.txt) is left out of its parent's
# root, so resources/ does not show resources/paths/.

# kelo_include_root(<target> <PUBLIC|PRIVATE> <folder>): <folder> is relative to the repository root.
function(kelo_include_root target scope folder)
  set(src ${CMAKE_SOURCE_DIR}/${folder})
  set(root ${CMAKE_BINARY_DIR}/include/${target})
  set(dst ${root}/${folder})
  if(NOT IS_DIRECTORY ${src})
    message(FATAL_ERROR "kelo_include_root(${target}): folder ${src} does not exist")
  endif()
  file(MAKE_DIRECTORY ${dst})
  # CONFIGURE_DEPENDS: a file added to the folder reruns the configuration, which links it.
  file(GLOB entries LIST_DIRECTORIES true CONFIGURE_DEPENDS RELATIVE ${src} ${src}/*)
  foreach(entry IN LISTS entries)
    if(entry STREQUAL "CMakeLists.txt" OR EXISTS ${src}/${entry}/CMakeLists.txt)
      continue()
    endif()
    if(NOT IS_SYMLINK ${dst}/${entry})
      file(CREATE_LINK ${src}/${entry} ${dst}/${entry} SYMBOLIC)
    endif()
  endforeach()
  target_include_directories(${target} ${scope} ${root})
endfunction()

# kelo_library(<target> SOURCES ... [FOLDER <folder>] [PUBLIC_DEPS ...] [PRIVATE_DEPS ...]): one
# library per folder (FOLDER defaults to the current one). PUBLIC_DEPS are what its headers include,
# PRIVATE_DEPS what only its sources use.
function(kelo_library target)
  cmake_parse_arguments(K "" "FOLDER" "SOURCES;PUBLIC_DEPS;PRIVATE_DEPS" ${ARGN})
  if(K_UNPARSED_ARGUMENTS)
    message(FATAL_ERROR "kelo_library(${target}): unknown arguments ${K_UNPARSED_ARGUMENTS}")
  endif()
  if(NOT K_FOLDER)
    file(RELATIVE_PATH K_FOLDER ${CMAKE_SOURCE_DIR} ${CMAKE_CURRENT_SOURCE_DIR})
  endif()
  add_library(${target} STATIC ${K_SOURCES})
  kelo_include_root(${target} PUBLIC ${K_FOLDER})
  target_link_libraries(${target} PUBLIC ${K_PUBLIC_DEPS} PRIVATE ${K_PRIVATE_DEPS})
endfunction()

# kelo_test(<target> SOURCES ... [DEPS ...]): one GoogleTest executable per subsystem, tests
# discovered into CTest so they run in parallel. DEPS are the libraries its sources include.
function(kelo_test target)
  cmake_parse_arguments(K "" "" "SOURCES;DEPS" ${ARGN})
  if(K_UNPARSED_ARGUMENTS)
    message(FATAL_ERROR "kelo_test(${target}): unknown arguments ${K_UNPARSED_ARGUMENTS}")
  endif()
  add_executable(${target} ${K_SOURCES})
  file(RELATIVE_PATH folder ${CMAKE_SOURCE_DIR} ${CMAKE_CURRENT_SOURCE_DIR})
  kelo_include_root(${target} PRIVATE ${folder})
  target_link_libraries(${target} PRIVATE ${K_DEPS} GTest::gmock GTest::gtest_main)
  gtest_discover_tests(${target} DISCOVERY_TIMEOUT 60 PROPERTIES TIMEOUT 120)
endfunction()
