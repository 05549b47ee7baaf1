#pragma once
// Typed access to Lua tables held by the host (see LuaRef.h for the reference rules).
#include "platform/lua/LuaRef.h"
#include "platform/lua/Stack.h"

namespace Engine::Lua {

// A host value (anything Push takes: an engine object, a bound class, a callable...) as a Lua
// value of the interpreter `L` belongs to.
template <class T> LuaValue MakeValue(lua_State* L, const T& host) {
    detail::StackCheck check(L, "MakeValue");
    detail::CheckStack(L, 4);
    Lua::Push(L, host);
    LuaValue v = LuaValue::FromStack(L, -1);
    lua_pop(L, 1);
    return v;
}

template <class V, class K> bool LuaTable::TryGet(const K& key, V& out, LuaTypes& type) const {
    static_assert(!kBorrowed<V>, "read std::string, not a view into Lua memory");
    lua_State* L = State();
    if (!L) {
        type = LuaTypes::None;
        return false;
    }
    detail::StackCheck check(L, "LuaTable::TryGet");
    detail::CheckStack(L, 4);
    lua_rawgeti(L, LUA_REGISTRYINDEX, _h->ref);
    int t = lua_gettop(L);
    Lua::Push(L, key);
    detail::GetField(L, t);
    type = TypeAt(L, -1);
    const bool found = HostMatch<V>(L, -1) > 0;
    if (found) out = Stack<V>::Get(L, -1);
    lua_pop(L, 2);  // the value and the table
    return found;
}

template <class V, class K> bool LuaTable::TryGet(const K& key, V& out) const {
    LuaTypes type;
    return TryGet<V>(key, out, type);
}

template <class V, class K> std::optional<V> LuaTable::Find(const K& key) const {
    V v{};
    if (!TryGet<V>(key, v)) return std::nullopt;
    return std::optional<V>(std::move(v));
}

template <class V, class K> V LuaTable::Get(const K& key) const {
    V v{};
    if (!TryGet<V>(key, v)) return V{};
    return v;
}

template <class K> LuaTypes LuaTable::TypeOf(const K& key) const {
    LuaValue ignored;
    LuaTypes type;
    TryGet<LuaValue>(key, ignored, type);
    return type;
}

template <class K, class V> void LuaTable::Set(const K& key, const V& value) const {
    lua_State* L = State();
    if (!L) return;
    detail::StackCheck check(L, "LuaTable::Set");
    detail::CheckStack(L, 5);
    lua_rawgeti(L, LUA_REGISTRYINDEX, _h->ref);
    int t = lua_gettop(L);
    Lua::Push(L, key);
    Lua::Push(L, value);
    detail::SetField(L, t);
    lua_pop(L, 1);  // the table
}

template <class K, class V, class F> void LuaTable::ForEach(F&& fn) const {
    static_assert(!kBorrowed<K> && !kBorrowed<V>, "read std::string, not a view into Lua memory");
    lua_State* L = State();
    if (!L) return;
    detail::StackCheck check(L, "LuaTable::ForEach");
    detail::CheckStack(L, 8);
    lua_rawgeti(L, LUA_REGISTRYINDEX, _h->ref);
    int t = lua_gettop(L);
    lua_pushnil(L);
    while (lua_next(L, t)) {
        // Convert copies: converting the key in place would break lua_next.
        lua_pushvalue(L, -2);
        lua_pushvalue(L, -2);
        if (HostMatch<K>(L, -2) > 0 && HostMatch<V>(L, -1) > 0) {
            K k = Stack<K>::Get(L, -2);
            V v = Stack<V>::Get(L, -1);
            lua_pop(L, 3);
            fn(k, v);
        } else {
            lua_pop(L, 3);
        }
    }
    lua_pop(L, 1);  // the table
}

template <class R, class... A> R LuaFunction::Invoke(const A&... args) const {
    if (!_h) {
        if constexpr (std::is_void_v<R>) return;
        else return R{};
    }
    return detail::CallRef<R>(_h->cell, _h->ref, args...);
}

}  // namespace Engine::Lua
