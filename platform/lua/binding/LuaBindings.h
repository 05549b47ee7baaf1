#pragma once
// Binders: functions that bind host classes into an interpreter. Every LuaEnv runs all of them
// when it is created, so a restart's fresh interpreter gets the same script API.
#include <functional>

struct lua_State;

namespace Engine::Lua {

class LuaBindings {
public:
    using Binder = std::function<void(lua_State*)>;
    // Kept for every interpreter created from now on, run in the order added.
    static void Add(Binder binder);
    static void ApplyAll(lua_State* L);
    static size_t Count();
    static void Clear();
};

}  // namespace Engine::Lua
