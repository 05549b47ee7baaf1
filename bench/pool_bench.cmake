# Pooled spawn + recycle of a 20-object template against instantiate + destroy of the same
# template, from C++ and from Lua; the last line holds both rates and their ratio.
add_executable(pool_bench ${CMAKE_CURRENT_LIST_DIR}/pool_bench.cpp)
target_link_libraries(pool_bench PRIVATE kelo_pool kelo_lua kelo_assets kelo_engine kelo_luabridge benchmark::benchmark)
