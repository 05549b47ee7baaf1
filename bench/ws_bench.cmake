# Echo round trips through the script-facing WebSocket against a bare Beast client, on one local
# Beast echo server in the same run; the last line holds the ratios.
add_executable(ws_bench ${CMAKE_CURRENT_LIST_DIR}/ws_bench.cpp)
target_link_libraries(ws_bench PRIVATE kelo_hostnet kelo_net kelo_core kelo_engine Boost::boost Threads::Threads benchmark::benchmark)
