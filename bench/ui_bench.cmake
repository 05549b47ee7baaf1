# Mesh rebuild of 1,000 progress bars per frame against writing as many vertices into a
# preallocated buffer; the last line holds the ratio.
add_executable(ui_bench ${CMAKE_CURRENT_LIST_DIR}/ui_bench.cpp)
target_link_libraries(ui_bench PRIVATE kelo_uiwidgets kelo_ui kelo_assets kelo_engine benchmark::benchmark)
