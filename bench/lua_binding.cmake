# Lua binding call paths against hand-written lua_CFunctions doing the same work.
add_executable(lua_binding_bench ${CMAKE_CURRENT_LIST_DIR}/lua_binding.cpp)
target_link_libraries(lua_binding_bench PRIVATE kelo_luabridge benchmark::benchmark)
