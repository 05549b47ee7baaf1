# The download engine against curl --parallel, both fetching one content set from nginx on loopback.
add_executable(download_bench ${CMAKE_CURRENT_LIST_DIR}/download_bench.cpp)
target_link_libraries(download_bench PRIVATE kelo_update kelo_update_model kelo_net kelo_engine kelo_testsupport)
