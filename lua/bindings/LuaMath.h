#pragma once
// Vectors and quaternions cross as Lua tables {x=, y=[, z=[, w=]]} whose metatables give them
// operators (+ - * / unary -, == within 1e-5) and methods: Engine.Vector2, Engine.Vector3 and
// Engine.Quaternion, made by every interpreter's binders. A script may pass any table with
// numeric x and y (a missing z reads as 0). A vector read from a property is a copy:
// `t.position.x = 1` changes the copy only; assign the whole vector back.
//
// Include this header in every file that binds functions taking or returning
// Engine::Vector2/Vector3/Quaternion, before the binding code, so every binding converts them
// the same way.

#include <glm/glm.hpp>
#include <glm/gtc/quaternion.hpp>

#include "platform/lua/Stack.h"

namespace Kelo::LuaMath {

enum class Kind { Vector2 = 2, Vector3 = 3, Quaternion = 4 };

// kExact for a table of that class, kConvertible for another table with numeric fields.
int Match(lua_State* L, int idx, Kind kind);
// Reads x, y, z, w (as many as `kind` has); missing fields read as 0 (w as 1).
void Read(lua_State* L, int idx, Kind kind, float* out);
// Throws LuaException when the stack cannot grow.
void Push(lua_State* L, Kind kind, const float* values);

}  // namespace Kelo::LuaMath

namespace Engine::Lua {

template <> struct Stack<glm::vec2> {
    static std::string Name() { return "Engine.Vector2"; }
    static int Match(lua_State* L, int i) { return Kelo::LuaMath::Match(L, i, Kelo::LuaMath::Kind::Vector2); }
    static glm::vec2 Get(lua_State* L, int i) {
        float v[2];
        Kelo::LuaMath::Read(L, i, Kelo::LuaMath::Kind::Vector2, v);
        return {v[0], v[1]};
    }
    static void Push(lua_State* L, const glm::vec2& v) {
        const float f[2] = {v.x, v.y};
        Kelo::LuaMath::Push(L, Kelo::LuaMath::Kind::Vector2, f);
    }
};

template <> struct Stack<glm::vec3> {
    static std::string Name() { return "Engine.Vector3"; }
    static int Match(lua_State* L, int i) { return Kelo::LuaMath::Match(L, i, Kelo::LuaMath::Kind::Vector3); }
    static glm::vec3 Get(lua_State* L, int i) {
        float v[3];
        Kelo::LuaMath::Read(L, i, Kelo::LuaMath::Kind::Vector3, v);
        return {v[0], v[1], v[2]};
    }
    static void Push(lua_State* L, const glm::vec3& v) {
        const float f[3] = {v.x, v.y, v.z};
        Kelo::LuaMath::Push(L, Kelo::LuaMath::Kind::Vector3, f);
    }
};

template <> struct Stack<glm::quat> {
    static std::string Name() { return "Engine.Quaternion"; }
    static int Match(lua_State* L, int i) { return Kelo::LuaMath::Match(L, i, Kelo::LuaMath::Kind::Quaternion); }
    static glm::quat Get(lua_State* L, int i) {
        float v[4];
        Kelo::LuaMath::Read(L, i, Kelo::LuaMath::Kind::Quaternion, v);
        return glm::quat(v[3], v[0], v[1], v[2]);
    }
    static void Push(lua_State* L, const glm::quat& q) {
        const float f[4] = {q.x, q.y, q.z, q.w};
        Kelo::LuaMath::Push(L, Kelo::LuaMath::Kind::Quaternion, f);
    }
};

}  // namespace Engine::Lua
