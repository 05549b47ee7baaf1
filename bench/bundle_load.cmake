# Bundle open plus asset load per second, synchronous and asynchronous, against raw libzip reads.
add_executable(bundle_load_bench ${CMAKE_CURRENT_LIST_DIR}/bundle_load.cpp)
target_link_libraries(bundle_load_bench PRIVATE kelo_assets kelo_engine PkgConfig::LIBZIP benchmark::benchmark)
target_include_directories(bundle_load_bench SYSTEM PRIVATE ${STB_INCLUDE_DIR})
