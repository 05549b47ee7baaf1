# Canvas layout + mesh rebuild of 1,000 widgets, and a full-screen 1280x720 software render of
# them; frames per second in the "fps" counter.
add_executable(canvas_bench ${CMAKE_CURRENT_LIST_DIR}/canvas_bench.cpp)
target_link_libraries(canvas_bench PRIVATE kelo_ui kelo_render kelo_assets kelo_engine benchmark::benchmark)
