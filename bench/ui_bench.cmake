# Mesh rebuild of 1,000 progress bars, 100 Bezier curves and 2,000 particles per frame, each
# against writing as many vertices into a preallocated buffer; the last line holds the ratios.
add_executable(ui_bench ${CMAKE_CURRENT_LIST_DIR}/ui_bench.cpp)
target_link_libraries(ui_bench PRIVATE kelo_uiwidgets kelo_scene kelo_particles kelo_render kelo_ui kelo_assets kelo_engine benchmark::benchmark)
