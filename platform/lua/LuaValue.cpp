/*
 * Copies a Lua stack slot into a host variant, pushes it back, and answers questions about the
 * copy. Scalars and strings are copied by value and no longer depend on the interpreter. Tables,
 * functions, full userdata and threads are held as registry references, so what they report
 * depends on whether that interpreter is still alive. FromStack chooses the alternative, and Type,
 * Describe and equality then work from the variant's index, which ties them to the order of the
 * alternatives in the header.
 */
#include "platform/lua/LuaValue.h"

#include <cmath>
#include <cstdio>

#include "platform/lua/LuaTable.h"
#include "platform/lua/binding/ClassInfo.h"

namespace Engine::Lua {

LuaValue LuaValue::FromStack(lua_State* L, int idx) {
    // An index past the top has type LUA_TNONE and falls to the default, so a missing value and
    // nil both become an empty LuaValue.
    switch (lua_type(L, idx)) {
        case LUA_TBOOLEAN: return LuaValue(lua_toboolean(L, idx) != 0);
        case LUA_TNUMBER:
            // The subtype is tested first to keep 3 and 3.0 apart: lua_tonumber would turn both
            // into a float.
            if (lua_isinteger(L, idx)) return LuaValue(static_cast<int64_t>(lua_tointeger(L, idx)));
            return LuaValue(static_cast<double>(lua_tonumber(L, idx)));
        case LUA_TSTRING: {
            size_t n = 0;
            const char* s = lua_tolstring(L, idx, &n);
            return LuaValue(std::string(s, n));
        }
        case LUA_TTABLE: return LuaValue(LuaTable::FromStack(L, idx));
        case LUA_TFUNCTION: return LuaValue(LuaFunction::FromStack(L, idx));
        case LUA_TLIGHTUSERDATA: return LuaValue(LightUserdata{lua_touserdata(L, idx)});
        case LUA_TUSERDATA:
        case LUA_TTHREAD: return FromRef(LuaRef::FromStack(L, idx));
        default: return LuaValue();
    }
}

void LuaValue::Push(lua_State* L) const {
    std::visit(
        [L](const auto& v) {
            using V = std::decay_t<decltype(v)>;
            // The final branch takes the three reference kinds. An inert reference pushes nil, so
            // exactly one slot is added whatever the alternative.
            if constexpr (std::is_same_v<V, std::monostate>) lua_pushnil(L);
            else if constexpr (std::is_same_v<V, bool>) lua_pushboolean(L, v);
            else if constexpr (std::is_same_v<V, int64_t>) lua_pushinteger(L, static_cast<lua_Integer>(v));
            else if constexpr (std::is_same_v<V, double>) lua_pushnumber(L, v);
            else if constexpr (std::is_same_v<V, std::string>) lua_pushlstring(L, v.data(), v.size());
            else if constexpr (std::is_same_v<V, LightUserdata>) lua_pushlightuserdata(L, v.ptr);
            else v.Push(L);
        },
        _v);
}

LuaTypes LuaValue::Type() const {
    // The case numbers are positions in Variant, so reordering its alternatives means changing
    // this switch and the one in Describe.
    switch (_v.index()) {
        case 0: return LuaTypes::Nil;
        case 1: return LuaTypes::Boolean;
        case 2:
        case 3: return LuaTypes::Number;
        case 4: return LuaTypes::String;
        // A table whose interpreter is gone reports Nil, so IsNil and IsTable can both be true for
        // the same value.
        case 5: return std::get<LuaTable>(_v).Valid() ? LuaTypes::Table : LuaTypes::Nil;
        case 6: return std::get<LuaFunction>(_v).Valid() ? LuaTypes::Function : LuaTypes::Nil;
        case 7: {
            LuaTypes t = std::get<LuaRef>(_v).Type();
            return t == LuaTypes::None ? LuaTypes::Nil : t;
        }
        case 8: return LuaTypes::LightUserdata;
    }
    return LuaTypes::Nil;
}

std::optional<bool> LuaValue::ToBool() const {
    if (auto* b = std::get_if<bool>(&_v)) return *b;
    return std::nullopt;
}

std::optional<int64_t> LuaValue::ToInteger() const {
    if (auto* i = std::get_if<int64_t>(&_v)) return *i;
    // The range is tested before the cast because converting an out-of-range double is undefined
    // in C++. 3.0 gives 3, 2.5 gives nothing, 2^63 is refused as one past the largest int64_t, and
    // NaN fails the comparison with its own floor.
    if (auto* d = std::get_if<double>(&_v)) {
        // Same rule as lua_tointegerx: only floats with an exact integer value.
        if (std::floor(*d) == *d && *d >= -9223372036854775808.0 && *d < 9223372036854775808.0)
            return static_cast<int64_t>(*d);
    }
    return std::nullopt;
}

std::optional<double> LuaValue::ToNumber() const {
    if (auto* i = std::get_if<int64_t>(&_v)) return static_cast<double>(*i);
    if (auto* d = std::get_if<double>(&_v)) return *d;
    return std::nullopt;
}

const std::string* LuaValue::ToString() const { return std::get_if<std::string>(&_v); }
const LuaTable* LuaValue::ToTable() const { return std::get_if<LuaTable>(&_v); }
const LuaFunction* LuaValue::ToFunction() const { return std::get_if<LuaFunction>(&_v); }

bool LuaValue::Truthy() const {
    if (IsNil()) return false;
    if (auto* b = std::get_if<bool>(&_v)) return *b;
    return true;
}

std::optional<Ref<Object>> LuaValue::EngineObject() const {
    const auto* r = std::get_if<LuaRef>(&_v);
    lua_State* L = r ? r->State() : nullptr;
    if (!L || r->Type() != LuaTypes::Userdata) return std::nullopt;
    detail::StackCheck check(L, "LuaValue::EngineObject");
    detail::CheckStack(L, 1);
    r->Push(L);
    std::optional<Ref<Object>> out;
    // An engine box whose object is destroyed still fills the optional, with a null Ref, so
    // callers can tell "not an engine object" from "destroyed".
    if (auto* box = detail::ToBox(L, -1); box && box->cls->engine) out = Ref<Object>(box->ref.Get());
    lua_pop(L, 1);
    return out;
}

std::string LuaValue::Describe() const {
    char buf[64];
    switch (_v.index()) {
        case 0: return "nil";
        case 1: return std::get<bool>(_v) ? "true" : "false";
        case 2: return std::to_string(std::get<int64_t>(_v));
        case 3: std::snprintf(buf, sizeof buf, "%.14g", std::get<double>(_v)); return buf;
        case 4: return "\"" + std::get<std::string>(_v) + "\"";
        case 8: std::snprintf(buf, sizeof buf, "lightuserdata: %p", std::get<LightUserdata>(_v).ptr); return buf;
        default: return TypeName(Type());
    }
}

bool LuaValue::operator==(const LuaValue& o) const {
    // Different kinds are unequal here, so 3 and 3.0 differ. Matching indices also guarantee that
    // the std::get below cannot throw.
    if (_v.index() != o._v.index()) return false;
    return std::visit(
        [&o](const auto& a) -> bool {
            using V = std::decay_t<decltype(a)>;
            const auto& b = std::get<V>(o._v);
            if constexpr (std::is_same_v<V, std::monostate>) return true;
            else if constexpr (std::is_base_of_v<LuaRef, V>) return static_cast<const LuaRef&>(a) == b;
            else return a == b;
        },
        _v);
}

}  // namespace Engine::Lua
