# Asset path mapping per second against lower-case plus lookup, and bundle open plus asset load
# through the resource manager against the bundle layer alone.
add_executable(resource_paths_bench ${CMAKE_CURRENT_LIST_DIR}/resource_paths.cpp)
target_link_libraries(resource_paths_bench PRIVATE kelo_resources kelo_resource_paths kelo_core kelo_assets kelo_engine kelo_pack
  benchmark::benchmark)
target_compile_definitions(resource_paths_bench PRIVATE KELO_BUNDLE_KEY="${KELO_BUNDLE_KEY}")
