#pragma once
// References to Lua values held by the host: a registry slot shared by every copy, released with
// the last copy. A reference that outlives its interpreter becomes inert (reads nothing, calls do
// nothing) instead of touching a closed state.
#include <lua.hpp>

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "platform/lua/LuaTypes.h"
#include "platform/lua/detail/StackCheck.h"
#include "platform/lua/detail/StateData.h"

namespace Engine::Lua {

class LuaValue;

namespace detail {
struct RefHandle {
    RefHandle(std::shared_ptr<EnvCell> c, int r) : cell(std::move(c)), ref(r) {}
    ~RefHandle();
    RefHandle(const RefHandle&) = delete;
    RefHandle& operator=(const RefHandle&) = delete;
    std::shared_ptr<EnvCell> cell;
    int ref;
};
}  // namespace detail

class LuaRef {
public:
    LuaRef() = default;
    // References the value at `idx`; nil and none give an empty reference.
    static LuaRef FromStack(lua_State* L, int idx);

    // True while it names a value of a live interpreter.
    bool Valid() const { return _h && _h->cell->L != nullptr; }
    explicit operator bool() const { return Valid(); }
    // Drops this copy's share; the slot is freed with the last copy.
    void Release() { _h.reset(); }
    void Dispose() { Release(); }
    // The interpreter's main thread, null when inert.
    lua_State* State() const { return Valid() ? _h->cell->L : nullptr; }
    LuaTypes Type() const;
    // Pushes the value onto `L` (a thread of the same interpreter); nil and false when inert.
    bool Push(lua_State* L) const;
    // Same Lua value (raw equality).
    bool operator==(const LuaRef& other) const;

protected:
    explicit LuaRef(std::shared_ptr<detail::RefHandle> h) : _h(std::move(h)) {}
    std::shared_ptr<detail::RefHandle> _h;
};

class LuaTable : public LuaRef {
public:
    LuaTable() = default;
    explicit LuaTable(const LuaRef& r) : LuaRef(r) {}
    // The table at `idx`; empty when it is not a table.
    static LuaTable FromStack(lua_State* L, int idx);
    static LuaTable New(lua_State* L);

    // Typed reads (metamethods honoured). A missing value or one of another kind reads as absent.
    template <class V, class K> bool TryGet(const K& key, V& out) const;
    template <class V, class K> bool TryGet(const K& key, V& out, LuaTypes& type) const;
    template <class V, class K> std::optional<V> Find(const K& key) const;
    template <class V, class K> V Get(const K& key) const;  // V{} when absent
    template <class K> LuaTypes TypeOf(const K& key) const;
    template <class K, class V> void Set(const K& key, const V& value) const;
    // Calls fn(key, value) for every pair whose key and value convert to K and V (raw walk).
    template <class K, class V, class F> void ForEach(F&& fn) const;
    // Raw length of the sequence part.
    int64_t Length() const;
};

class LuaFunction : public LuaRef {
public:
    LuaFunction() = default;
    explicit LuaFunction(const LuaRef& r) : LuaRef(r) {}
    static LuaFunction FromStack(lua_State* L, int idx);

    // Every result; throws LuaException when the function raises. Inert: no results.
    std::vector<LuaValue> Call(std::span<const LuaValue> args = {}) const;
    std::vector<LuaValue> Call(std::initializer_list<LuaValue> args) const;
    // Typed call without building value arrays: R is void, one convertible type, a std::tuple
    // of them, or std::vector<LuaValue> for every result. Inert: R{}.
    template <class R = void, class... A> R Invoke(const A&... args) const;
};

// A host function as a Lua function of `L`'s interpreter. What it throws becomes a Lua error
// (a LuaException as its full text), so no exception unwinds through the interpreter's C frames.
using HostFunction = std::function<std::vector<LuaValue>(const std::vector<LuaValue>&)>;
LuaFunction WrapHostFunction(lua_State* L, HostFunction fn);

}  // namespace Engine::Lua
