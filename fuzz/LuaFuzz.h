#pragma once
// One interpreter for a Lua module fuzzer: `script` returns the function each input is passed to
// (as a string); errors it raises are the module's answers, not findings.
#include <lua.hpp>

#include <cstddef>
#include <cstdint>
#include <stdexcept>

#include "platform/lua/LuaBridge.h"
#include "platform/lua/modules/JsonModule.h"
#include "platform/lua/modules/PbModule.h"

namespace KeloFuzz {

inline lua_State* Interpreter(const char* script) {
    static Engine::Lua::LuaEnv env;
    env.RegisterModule("rapidjson", &Engine::Lua::OpenRapidJson);
    env.RegisterModule("pb", &Engine::Lua::OpenPb);
    lua_State* L = env.State();
#ifdef KELO_FUZZ_DEMO_DESCRIPTOR
    lua_pushstring(L, KELO_FUZZ_DEMO_DESCRIPTOR);
    lua_setglobal(L, "DEMO_DESCRIPTOR");
#endif
    if (luaL_loadstring(L, script) != LUA_OK || lua_pcall(L, 0, 1, 0) != LUA_OK || !lua_isfunction(L, -1))
        throw std::runtime_error(lua_tostring(L, -1) ? lua_tostring(L, -1) : "fuzz script failed");
    lua_setglobal(L, "FUZZ_ONE");
    return L;
}

inline void RunOne(lua_State* L, const uint8_t* data, size_t size) {
    static unsigned runs = 0;
    lua_getglobal(L, "FUZZ_ONE");
    lua_pushlstring(L, reinterpret_cast<const char*>(data), size);
    if (lua_pcall(L, 1, 0, 0) != LUA_OK) lua_pop(L, 1);
    if (++runs % 256 == 0) lua_gc(L, LUA_GCCOLLECT, 0);  // keeps the heap bounded between inputs
}

}  // namespace KeloFuzz
