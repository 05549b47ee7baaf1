#pragma once
// Lua's own type tags as a host enum. The enumerators cannot carry the C names (LUA_TNIL...),
// which lua.h defines as macros; their values are the tags themselves, checked below.
#include <lua.hpp>

namespace Engine::Lua {

enum class LuaTypes : int {
    None = LUA_TNONE,                    // -1
    Nil = LUA_TNIL,                      // 0
    Boolean = LUA_TBOOLEAN,              // 1
    LightUserdata = LUA_TLIGHTUSERDATA,  // 2
    Number = LUA_TNUMBER,                // 3
    String = LUA_TSTRING,                // 4
    Table = LUA_TTABLE,                  // 5
    Function = LUA_TFUNCTION,            // 6
    Userdata = LUA_TUSERDATA,            // 7
    Thread = LUA_TTHREAD,                // 8
};

static_assert(static_cast<int>(LuaTypes::None) == -1 && static_cast<int>(LuaTypes::Thread) == 8);

inline LuaTypes TypeAt(lua_State* L, int idx) { return static_cast<LuaTypes>(lua_type(L, idx)); }
const char* TypeName(LuaTypes t);

}  // namespace Engine::Lua
