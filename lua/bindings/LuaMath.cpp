/*
 * Carries vectors and quaternions between C++ floats and Lua tables, and builds the Lua classes
 * behind them. BindMath gives a few native rotation functions to a precompiled chunk, takes back
 * three class tables and stores them in the interpreter's registry under the addresses of static
 * keys. Push fetches a table from there as the metatable of a new value, and Match compares
 * against the same entry to tell a real instance from a look-alike. Until BindMath has run for an
 * interpreter, pushed values are therefore plain tables and no match is exact.
 */
#include "lua/bindings/LuaMath.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "lua/MathChunk.h"
#include "lua/bindings/HostBindings.h"
#include "platform/lua/LuaEnv.h"
#include "platform/lua/StackCheck.h"
#include "platform/lua/binding/Callable.h"

namespace Kelo::LuaMath {

namespace {

// Registry keys of the three metatables.
const char kVector2Key = 0;
// Only the addresses serve as keys, so equal contents do not make the registry entries collide.
const char kVector3Key = 0;
const char kQuaternionKey = 0;

const void* KeyOf(Kind kind) {
    switch (kind) {
        case Kind::Vector2: return &kVector2Key;
        case Kind::Vector3: return &kVector3Key;
        case Kind::Quaternion: return &kQuaternionKey;
    }
    return nullptr;
}

constexpr const char* kFields[] = {"x", "y", "z", "w"};

// The classes themselves are in Math.lua, loaded as bytecode made at build time (parsing it cost
// every start more than the rest of the math bindings): operators and helpers stay in the
// interpreter, and the host gives the rotations that must agree with Transform (Euler angles,
// products, interpolation).

}  // namespace

int Match(lua_State* L, int idx, Kind kind) {
    if (!lua_istable(L, idx) || !lua_checkstack(L, 2)) return Engine::Lua::kNoMatch;
    idx = lua_absindex(L, idx);
    // A Vector3 asks only for x and y: {x=1, y=2} matches, and Read then gives 1, 2, 0. A
    // quaternion needs all four fields.
    int need = kind == Kind::Quaternion ? 4 : 2;
    for (int i = 0; i < need; ++i) {
        lua_pushstring(L, kFields[i]);
        // The raw read skips __index, and the type test refuses numeric strings, which
        // lua_tonumberx in Read would convert.
        bool number = lua_rawget(L, idx) == LUA_TNUMBER;
        lua_pop(L, 1);
        if (!number) return Engine::Lua::kNoMatch;
    }
    bool own = false;
    if (lua_getmetatable(L, idx)) {
        lua_rawgetp(L, LUA_REGISTRYINDEX, KeyOf(kind));
        // The registry entry is on top with the table's own metatable below it; raw equality
        // compares identity without running an __eq.
        own = lua_rawequal(L, -1, -2) != 0;
        lua_pop(L, 2);
    }
    return own ? Engine::Lua::kExact : Engine::Lua::kConvertible;
}

void Read(lua_State* L, int idx, Kind kind, float* out) {
    idx = lua_absindex(L, idx);
    // The enumerator's value is the component count, so `out` must have room for that many floats.
    int n = static_cast<int>(kind);
    for (int i = 0; i < n; ++i) {
        lua_pushstring(L, kFields[i]);
        lua_rawget(L, idx);
        int ok = 0;
        lua_Number v = lua_tonumberx(L, -1, &ok);
        out[i] = ok ? static_cast<float>(v) : (i == 3 ? 1.0f : 0.0f);
        lua_pop(L, 1);
    }
}

void Push(lua_State* L, Kind kind, const float* values) {
    // This check comes before anything is pushed, so the throw leaves the caller's stack as it
    // was.
    if (!lua_checkstack(L, 3)) throw Engine::Lua::LuaException("Lua stack overflow", "");
    int n = static_cast<int>(kind);
    lua_createtable(L, 0, n);
    for (int i = 0; i < n; ++i) {
        lua_pushnumber(L, static_cast<lua_Number>(values[i]));
        lua_setfield(L, -2, kFields[i]);
    }
    // If no class table is registered under the key, the value stays a plain table and only the
    // fetched slot is popped.
    if (lua_rawgetp(L, LUA_REGISTRYINDEX, KeyOf(kind)) == LUA_TTABLE) lua_setmetatable(L, -2);
    else lua_pop(L, 1);
}

}  // namespace Kelo::LuaMath

namespace Kelo::detail {

namespace {
// A bound callable as a value the math chunk receives.
template <class F>
Engine::Lua::LuaValue Callable(lua_State* L, F f, const char* name) {
    Engine::Lua::StackCheck check(L, name);
    Engine::Lua::PushCallable(L, f, name);
    Engine::Lua::LuaValue v = Engine::Lua::LuaValue::FromStack(L, -1);
    lua_pop(L, 1);
    return v;
}
}  // namespace

void BindMath(lua_State* L) {
    using glm::quat;
    using glm::vec3;
    const Engine::Lua::LuaValue natives[] = {
        Callable(L, [](float x, float y, float z) { return quat(glm::radians(vec3(x, y, z))); }, "Quaternion.Euler"),
        Callable(L, [](const quat& q) { return glm::degrees(glm::eulerAngles(q)); }, "Quaternion.eulerAngles"),
        Callable(L, [](const quat& a, const quat& b) { return a * b; }, "Quaternion.__mul"),
        Callable(L, [](const quat& q, const vec3& v) { return q * v; }, "Quaternion.__mul"),
        Callable(
            L,
            [](float degrees, const vec3& axis) {
                // A near-zero axis has no usable direction, and dividing by its length could give
                // NaN or infinity, so the identity rotation (w = 1 comes first) is returned
                // instead.
                float len = glm::length(axis);
                if (len < 1e-6f) return quat(1, 0, 0, 0);
                return glm::angleAxis(glm::radians(degrees), axis / len);
            },
            "Quaternion.AngleAxis"),
        Callable(L, [](const quat& a, const quat& b, float t) { return glm::slerp(a, b, t); }, "Quaternion.Slerp"),
    };
    auto classes = Engine::Lua::RunCompiledChunk(L, kMathBytecode, "=[math]", natives);
    // After this the loop below can index three entries whatever number of results the chunk
    // returned.
    classes.resize(3);  // Vector2, Vector3, Quaternion
    Engine::Lua::StackCheck check(L, "BindMath");
    const void* keys[] = {&LuaMath::kVector2Key, &LuaMath::kVector3Key, &LuaMath::kQuaternionKey};
    // The order of `keys` must follow the order of the chunk's results, or Match and Push would
    // use another type's metatable.
    for (size_t i = 0; i < 3; ++i) {
        classes[i].Push(L);
        lua_rawsetp(L, LUA_REGISTRYINDEX, keys[i]);
    }
}

}  // namespace Kelo::detail
