/*
 * Maps each host type to a Stack specialisation that scores, reads and pushes Lua values, and
 * builds typed calls of Lua functions on top of them. A reader first asks Match about a slot and
 * calls Get only on a positive score, since many Get functions assume that check was made.
 * Containers and optionals recurse into the Stack of their elements, while bound classes go
 * through a Box and its ClassInfo. CallRef pushes arguments, runs a protected call and hands the
 * results to a ResultReader, leaving the stack at its starting height on return or throw.
 */
#pragma once
// Conversions between host types and the Lua stack, used by references, calls and bindings.
// Stack<T>::Match scores a value (0 no, 1 convertible, 2 exact, kDestroyed for a dead engine
// object where a live one is needed), Get reads a value that matched, Push pushes.
#include <lua.hpp>

#include <cmath>
#include <cstddef>
#include <functional>
#include <limits>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <unordered_map>
#include <vector>

#include "platform/engine/Delegate.h"
#include "platform/engine/Object.h"
#include "platform/lua/LuaValue.h"
#include "platform/lua/binding/ClassInfo.h"

namespace Engine::Lua {

inline constexpr int kNoMatch = 0;
inline constexpr int kConvertible = 1;
inline constexpr int kExact = 2;
// Negative, so tests written as `> 0` or `<= 0` treat it as a mismatch, while a caller that looks
// closer can still tell it from kNoMatch.
inline constexpr int kDestroyed = -1;

// Bound classes (primary template, defined below); everything else is specialised.
template <class T> struct Stack;

// Views into Lua strings: valid only while the value stays on the stack (bound-call parameters).
template <class T> inline constexpr bool kBorrowed = false;
template <> inline constexpr bool kBorrowed<std::string_view> = true;
template <> inline constexpr bool kBorrowed<const char*> = true;

namespace detail {
template <class F> void PushFunction(lua_State* L, F fn, std::string name);  // binding/Callable.h
// LUA_TNONE is -1 and LUA_TNIL is 0, so an argument that was not passed counts as nil.
inline bool IsNil(lua_State* L, int i) { return lua_type(L, i) <= LUA_TNIL; }
}  // namespace detail

template <> struct Stack<bool> {
    static std::string Name() { return "boolean"; }
    // Lua truthiness is not applied: nil or 0 does not match a bool.
    static int Match(lua_State* L, int i) { return lua_type(L, i) == LUA_TBOOLEAN ? kExact : kNoMatch; }
    static bool Get(lua_State* L, int i) { return lua_toboolean(L, i) != 0; }
    static void Push(lua_State* L, bool v) { lua_pushboolean(L, v); }
};

template <class T>
inline constexpr bool kUnsigned64 = std::is_integral_v<T> && std::is_unsigned_v<T> && sizeof(T) == 8;

template <class T>
    requires((std::is_integral_v<T> && !std::is_same_v<T, bool> && !kUnsigned64<T>) || std::is_enum_v<T>)
struct Stack<T> {
    static std::string Name() { return "integer"; }
    // The type is tested first because lua_tointegerx also accepts numeric strings. 3 scores
    // kExact, 3.0 kConvertible, and 3.5 or "3" kNoMatch.
    static int Match(lua_State* L, int i) {
        if (lua_type(L, i) != LUA_TNUMBER) return kNoMatch;
        if (lua_isinteger(L, i)) return kExact;
        int ok = 0;
        lua_tointegerx(L, i, &ok);  // a float with an exact integer value converts, as in Lua
        return ok ? kConvertible : kNoMatch;
    }
    static T Get(lua_State* L, int i) { return static_cast<T>(lua_tointegerx(L, i, nullptr)); }
    static void Push(lua_State* L, T v) { lua_pushinteger(L, static_cast<lua_Integer>(v)); }
};

// Values above the largest Lua integer cross as floats (their nearest value), so a script reads
// the unsigned value and not its two's-complement bit pattern; such floats convert back.
template <class T>
    requires kUnsigned64<T>
struct Stack<T> {
    static constexpr double kTwoTo63 = 9223372036854775808.0;
    static constexpr double kTwoTo64 = 18446744073709551616.0;
    static std::string Name() { return "integer"; }
    // True for a float holding a whole number from 2^63 up to, but not including, 2^64. Both
    // bounds are powers of two and so exact as doubles, and NaN fails the comparisons.
    static bool IsHigh(lua_State* L, int i) {
        if (lua_isinteger(L, i)) return false;
        double d = lua_tonumber(L, i);
        return d >= kTwoTo63 && d < kTwoTo64 && std::floor(d) == d;
    }
    static int Match(lua_State* L, int i) {
        if (lua_type(L, i) != LUA_TNUMBER) return kNoMatch;
        if (lua_isinteger(L, i)) return kExact;
        int ok = 0;
        lua_tointegerx(L, i, &ok);
        return ok || IsHigh(L, i) ? kConvertible : kNoMatch;
    }
    static T Get(lua_State* L, int i) {
        // This range has to be handled first, because lua_tointegerx fails on it and returns 0.
        // For example 2^63 is pushed as the float 9223372036854775808.0, passes IsHigh, and is
        // cast back to 2^63.
        if (IsHigh(L, i)) return static_cast<T>(lua_tonumber(L, i));
        return static_cast<T>(lua_tointegerx(L, i, nullptr));
    }
    static void Push(lua_State* L, T v) {
        if (v > static_cast<T>(std::numeric_limits<lua_Integer>::max())) lua_pushnumber(L, static_cast<lua_Number>(v));
        else lua_pushinteger(L, static_cast<lua_Integer>(v));
    }
};

template <std::floating_point T> struct Stack<T> {
    static std::string Name() { return "number"; }
    static int Match(lua_State* L, int i) {
        if (lua_type(L, i) != LUA_TNUMBER) return kNoMatch;
        // The mirror of the integer rule: 3 ranks higher for an integer target and 3.0 for a
        // floating one, so scores can separate overloads that differ in this way.
        return lua_isinteger(L, i) ? kConvertible : kExact;
    }
    static T Get(lua_State* L, int i) { return static_cast<T>(lua_tonumber(L, i)); }
    static void Push(lua_State* L, T v) { lua_pushnumber(L, static_cast<lua_Number>(v)); }
};

namespace detail {
// Numbers are accepted as Lua itself coerces them. Reading one with lua_tolstring then replaces
// the number in its slot with a string, which is why table walks convert a copy of the key.
inline int MatchString(lua_State* L, int i) {
    int t = lua_type(L, i);
    return t == LUA_TSTRING ? kExact : t == LUA_TNUMBER ? kConvertible : kNoMatch;
}
}  // namespace detail

template <> struct Stack<std::string> {
    static std::string Name() { return "string"; }
    static int Match(lua_State* L, int i) { return detail::MatchString(L, i); }
    static std::string Get(lua_State* L, int i) {
        size_t n = 0;
        // The length comes from Lua and not from a terminator, so strings with embedded zero bytes
        // survive in both directions.
        const char* s = lua_tolstring(L, i, &n);
        return std::string(s, n);
    }
    static void Push(lua_State* L, const std::string& v) { lua_pushlstring(L, v.data(), v.size()); }
};

template <> struct Stack<std::string_view> {
    static std::string Name() { return "string"; }
    static int Match(lua_State* L, int i) { return detail::MatchString(L, i); }
    static std::string_view Get(lua_State* L, int i) {
        size_t n = 0;
        // For a number, the slot itself becomes the converted string, so the view points at a
        // string that this slot keeps alive.
        const char* s = lua_tolstring(L, i, &n);
        return std::string_view(s, n);
    }
    static void Push(lua_State* L, std::string_view v) { lua_pushlstring(L, v.data(), v.size()); }
};

template <> struct Stack<const char*> {
    static std::string Name() { return "string"; }
    static int Match(lua_State* L, int i) { return detail::MatchString(L, i); }
    static const char* Get(lua_State* L, int i) { return lua_tostring(L, i); }
    // A null pointer crosses as nil. The cast to void gives both arms of the conditional the same
    // type, since lua_pushstring returns a pointer.
    static void Push(lua_State* L, const char* v) { v ? (void)lua_pushstring(L, v) : lua_pushnil(L); }
};

// Bytes cross as Lua strings.
template <> struct Stack<std::vector<std::byte>> {
    static std::string Name() { return "string"; }
    // Stricter than std::string: a number is not taken as bytes.
    static int Match(lua_State* L, int i) { return lua_type(L, i) == LUA_TSTRING ? kExact : kNoMatch; }
    static std::vector<std::byte> Get(lua_State* L, int i) {
        size_t n = 0;
        auto* s = reinterpret_cast<const std::byte*>(lua_tolstring(L, i, &n));
        return std::vector<std::byte>(s, s + n);
    }
    static void Push(lua_State* L, const std::vector<std::byte>& v) {
        lua_pushlstring(L, reinterpret_cast<const char*>(v.data()), v.size());
    }
};

template <> struct Stack<std::nullptr_t> {
    static std::string Name() { return "nil"; }
    static int Match(lua_State* L, int i) { return detail::IsNil(L, i) ? kExact : kNoMatch; }
    static std::nullptr_t Get(lua_State*, int) { return nullptr; }
    static void Push(lua_State* L, std::nullptr_t) { lua_pushnil(L); }
};

template <> struct Stack<lua_CFunction> {
    static std::string Name() { return "function"; }
    // Functions written in Lua do not match. Get yields the bare C pointer, so any upvalues of the
    // closure stay behind.
    static int Match(lua_State* L, int i) { return lua_iscfunction(L, i) ? kExact : kNoMatch; }
    static lua_CFunction Get(lua_State* L, int i) { return lua_tocfunction(L, i); }
    static void Push(lua_State* L, lua_CFunction f) { lua_pushcfunction(L, f); }
};

template <> struct Stack<LightUserdata> {
    static std::string Name() { return "lightuserdata"; }
    static int Match(lua_State* L, int i) { return lua_islightuserdata(L, i) ? kExact : kNoMatch; }
    static LightUserdata Get(lua_State* L, int i) { return {lua_touserdata(L, i)}; }
    static void Push(lua_State* L, LightUserdata p) { lua_pushlightuserdata(L, p.ptr); }
};

template <> struct Stack<LuaValue> {
    static std::string Name() { return "any"; }
    // Accepts anything, but never as kExact, so a more specific exact match outranks it.
    static int Match(lua_State*, int) { return kConvertible; }
    static LuaValue Get(lua_State* L, int i) { return LuaValue::FromStack(L, i); }
    static void Push(lua_State* L, const LuaValue& v) { v.Push(L); }
};

template <> struct Stack<LuaTable> {
    static std::string Name() { return "table"; }
    // Nil is accepted and Get then gives an empty LuaTable, so code taking a table parameter has
    // to allow for an empty one.
    static int Match(lua_State* L, int i) {
        return lua_istable(L, i) ? kExact : detail::IsNil(L, i) ? kConvertible : kNoMatch;
    }
    static LuaTable Get(lua_State* L, int i) { return LuaTable::FromStack(L, i); }
    static void Push(lua_State* L, const LuaTable& t) { t.Push(L); }
};

template <> struct Stack<LuaFunction> {
    static std::string Name() { return "function"; }
    static int Match(lua_State* L, int i) {
        return lua_isfunction(L, i) ? kExact : detail::IsNil(L, i) ? kConvertible : kNoMatch;
    }
    static LuaFunction Get(lua_State* L, int i) { return LuaFunction::FromStack(L, i); }
    static void Push(lua_State* L, const LuaFunction& f) { f.Push(L); }
};

template <> struct Stack<LuaRef> {
    static std::string Name() { return "any"; }
    // Nil scores lower than other values because it reads as an empty reference.
    static int Match(lua_State* L, int i) { return detail::IsNil(L, i) ? kConvertible : kExact; }
    static LuaRef Get(lua_State* L, int i) { return LuaRef::FromStack(L, i); }
    static void Push(lua_State* L, const LuaRef& r) { r.Push(L); }
};

template <class T> struct Stack<std::optional<T>> {
    static std::string Name() { return Stack<T>::Name() + "?"; }
    // Nil or a missing argument is an exact match here, ranking above the kConvertible that table,
    // function and pointer targets give it. Other values keep the score of T, including
    // kDestroyed.
    static int Match(lua_State* L, int i) { return detail::IsNil(L, i) ? kExact : Stack<T>::Match(L, i); }
    static std::optional<T> Get(lua_State* L, int i) {
        if (detail::IsNil(L, i)) return std::nullopt;
        return std::optional<T>(Stack<T>::Get(L, i));
    }
    static void Push(lua_State* L, const std::optional<T>& v) { v ? Stack<T>::Push(L, *v) : lua_pushnil(L); }
};
// Passes the property on, so the static_asserts that refuse string views also refuse an optional
// string view.
template <class T> inline constexpr bool kBorrowed<std::optional<T>> = kBorrowed<T>;

template <class T, class A> struct Stack<std::vector<T, A>> {
    static_assert(!kBorrowed<T>, "use std::string elements");
    static std::string Name() { return Stack<T>::Name() + "[]"; }
    // Walks the whole sequence, so the cost grows with its length, and one bad element refuses the
    // table. The score is kConvertible even when each element is exact. A table with raw length 0
    // matches and reads as an empty vector, whatever its other keys are.
    static int Match(lua_State* L, int i) {
        if (!lua_istable(L, i) || !lua_checkstack(L, 2)) return kNoMatch;
        // The index is made absolute because each push shifts relative ones: with i = -1, the same
        // index would name the element after lua_rawgeti.
        int t = lua_absindex(L, i);
        lua_Integer n = static_cast<lua_Integer>(lua_rawlen(L, t));
        for (lua_Integer k = 1; k <= n; ++k) {
            lua_rawgeti(L, t, k);
            bool ok = Stack<T>::Match(L, -1) > 0;
            lua_pop(L, 1);
            if (!ok) return kNoMatch;
        }
        return kConvertible;
    }
    // Reads what Match accepted, without checking the elements or the stack space again.
    static std::vector<T, A> Get(lua_State* L, int i) {
        int t = lua_absindex(L, i);
        lua_Integer n = static_cast<lua_Integer>(lua_rawlen(L, t));
        std::vector<T, A> out;
        out.reserve(static_cast<size_t>(n));
        for (lua_Integer k = 1; k <= n; ++k) {
            lua_rawgeti(L, t, k);
            out.push_back(Stack<T>::Get(L, -1));
            lua_pop(L, 1);
        }
        return out;
    }
    static void Push(lua_State* L, const std::vector<T, A>& v) {
        lua_createtable(L, static_cast<int>(v.size()), 0);
        lua_Integer k = 0;
        for (const auto& e : v) {
            Stack<T>::Push(L, e);
            // lua_rawseti pops the element, so the table is back on top for the next turn. Lua
            // sequences start at 1: {7, 8} becomes t[1] = 7 and t[2] = 8.
            lua_rawseti(L, -2, ++k);
        }
    }
};

namespace detail {
// Shared by the ordered and unordered maps. Tables are walked and filled raw, so the __pairs,
// __index and __newindex metamethods play no part.
template <class Map> struct MapStack {
    using K = typename Map::key_type;
    using V = typename Map::mapped_type;
    static_assert(!kBorrowed<K> && !kBorrowed<V>, "use std::string keys and values");
    static std::string Name() { return "table<" + Stack<K>::Name() + "," + Stack<V>::Name() + ">"; }
    static int Match(lua_State* L, int i) {
        if (!lua_istable(L, i) || !lua_checkstack(L, 3)) return kNoMatch;
        int t = lua_absindex(L, i);
        lua_pushnil(L);
        while (lua_next(L, t)) {
            // Match only inspects a slot, so the original key can be tested in place, unlike in
            // Get. On a mismatch both key and value are popped, which ends the walk with the stack
            // as it was.
            if (Stack<K>::Match(L, -2) <= 0 || Stack<V>::Match(L, -1) <= 0) {
                lua_pop(L, 2);
                return kNoMatch;
            }
            // Drops the value but leaves the key, which lua_next needs to find the following pair.
            lua_pop(L, 1);
        }
        return kConvertible;
    }
    static Map Get(lua_State* L, int i) {
        int t = lua_absindex(L, i);
        Map out;
        lua_pushnil(L);
        while (lua_next(L, t)) {
            lua_pushvalue(L, -2);  // convert a copy: converting the key itself would break lua_next
            // The slots are now the key at -3, its value at -2 and the key's copy at -1. Keys that
            // become equal after conversion, such as 1 and "1" read as std::string, keep the pair
            // that lua_next visits first, since emplace does not overwrite. Popping two afterwards
            // leaves the original key for the next step.
            out.emplace(Stack<K>::Get(L, -1), Stack<V>::Get(L, -2));
            lua_pop(L, 2);
        }
        return out;
    }
    static void Push(lua_State* L, const Map& m) {
        lua_createtable(L, 0, static_cast<int>(m.size()));
        for (const auto& [k, v] : m) {
            Stack<K>::Push(L, k);
            Stack<V>::Push(L, v);
            // Pops the key and value just pushed and leaves the new table on top.
            lua_rawset(L, -3);
        }
    }
};
}  // namespace detail

template <class K, class V, class C, class A>
struct Stack<std::map<K, V, C, A>> : detail::MapStack<std::map<K, V, C, A>> {};
template <class K, class V, class H, class E, class A>
struct Stack<std::unordered_map<K, V, H, E, A>> : detail::MapStack<std::unordered_map<K, V, H, E, A>> {};

// ---- Lua functions held by the host, and host callables handed to Lua ----

namespace detail {
// A Lua function kept alive for the host; counted, so the interpreter refuses to dispose while
// the host still holds any.
struct CallbackHandle {
    CallbackHandle(std::shared_ptr<EnvCell> c, int r, const void* k);
    ~CallbackHandle();
    CallbackHandle(const CallbackHandle&) = delete;
    CallbackHandle& operator=(const CallbackHandle&) = delete;
    std::shared_ptr<EnvCell> cell;
    int ref;
    const void* key;
};
// The handle of the function at `idx`, shared with earlier conversions of the same function.
std::shared_ptr<CallbackHandle> AcquireCallback(lua_State* L, int idx);

// Declared here because LuaCallback below calls it; the definition needs ResultReader and comes at
// the end.
template <class R, class... A> R CallRef(const std::shared_ptr<EnvCell>& cell, int ref, const A&... args);

// The member that Delegate::Bind compares: equal for every delegate made from one handle, so a
// listener added and removed from Lua with the same function matches.
template <class R, class... A> struct LuaCallback {
    // Owning the handle here is what keeps the Lua function referenced for as long as a copy of
    // the callable exists.
    std::shared_ptr<CallbackHandle> handle;
    // The first parameter is the bound target that a delegate passes along. It is not used, since
    // the call goes through the owned handle, and std::function passes null for it.
    R operator()(CallbackHandle*, A... args) const { return CallRef<R>(handle->cell, handle->ref, args...); }
};
}  // namespace detail

template <class R, class... A> struct Stack<Delegate<R(A...)>> {
    static std::string Name() { return "function"; }
    static int Match(lua_State* L, int i) {
        return lua_isfunction(L, i) ? kExact : detail::IsNil(L, i) ? kConvertible : kNoMatch;
    }
    static Delegate<R(A...)> Get(lua_State* L, int i) {
        // Match also lets nil through, which becomes an empty delegate here.
        if (!lua_isfunction(L, i)) return {};
        auto h = detail::AcquireCallback(L, i);
        // The raw pointer is taken before the handle is moved into the callable: afterwards h is
        // empty, and the order in which arguments are evaluated could not be relied on. The
        // pointer stays valid because the bound callable owns the handle.
        detail::CallbackHandle* target = h.get();
        return Delegate<R(A...)>::Bind(target, detail::LuaCallback<R, A...>{std::move(h)});
    }
    static void Push(lua_State* L, const Delegate<R(A...)>& d) {
        // An empty delegate crosses as nil, so a script can test for it instead of receiving a
        // function with nothing behind it.
        if (!d) { lua_pushnil(L); return; }
        detail::PushFunction(L, d, "delegate");
    }
};

template <class R, class... A> struct Stack<std::function<R(A...)>> {
    static std::string Name() { return "function"; }
    static int Match(lua_State* L, int i) { return Stack<Delegate<R(A...)>>::Match(L, i); }
    static std::function<R(A...)> Get(lua_State* L, int i) {
        if (!lua_isfunction(L, i)) return {};
        detail::LuaCallback<R, A...> cb{detail::AcquireCallback(L, i)};
        // The lambda holds its own copy of the callback, so copies of the std::function share one
        // handle. Unlike a delegate, the result carries no target to compare.
        return [cb](A... args) -> R { return cb(nullptr, args...); };
    }
    static void Push(lua_State* L, const std::function<R(A...)>& f) {
        if (!f) { lua_pushnil(L); return; }
        detail::PushFunction(L, f, "function");
    }
};

// ---- host objects ----

namespace detail {
// Const and non-const forms of a class share one ClassInfo, so constness has no influence on
// matching.
template <class T> const ClassInfo* Info() { return &ClassOf<std::remove_cv_t<T>>(); }

template <class T> void PushObject(lua_State* L, T* p) {
    static_assert(std::is_base_of_v<Object, std::remove_cv_t<T>>,
                  "plain host objects cross as std::shared_ptr<T> or by value");
    using U = std::remove_cv_t<T>;
    // Constness ends at this point: the object is handed over as mutable. The Object base pointer
    // and the typed pointer are both passed on because their addresses can differ under multiple
    // inheritance.
    U* q = const_cast<U*>(p);
    PushEngine(L, q ? static_cast<Object*>(q) : nullptr, q, Info<U>());
}
}  // namespace detail

// Bound classes by reference (parameters T&, const T&) or by value (copied into shared ownership).
template <class T> struct Stack {
    static_assert(std::is_class_v<T>, "no Lua conversion for this type");
    static constexpr bool kIsObject = true;
    static std::string Name() { return detail::Info<T>()->fullName; }
    static int Match(lua_State* L, int i) {
        detail::Box* b = detail::ToBox(L, i);
        if (!b) return kNoMatch;
        // The class is checked before the lifetime, so a dead object of an unrelated class is a
        // plain mismatch and kDestroyed is kept for one that would otherwise have fitted.
        int m = detail::MatchClass(*b, detail::Info<T>());
        if (!m) return kNoMatch;
        return b->Alive() ? m : kDestroyed;
    }
    // Needs a positive Match first, because neither the box nor the cast result is checked. The
    // reference is to the boxed object itself and not to a copy.
    static T& Get(lua_State* L, int i) {
        return *static_cast<T*>(detail::CastTo(*detail::ToBox(L, i), detail::Info<T>()));
    }
    static void Push(lua_State* L, const T& v) {
        // Engine objects are pushed by address, so Lua refers to the same object. Other classes
        // are copied, and changes made by a script affect that copy, not v.
        if constexpr (std::is_base_of_v<Object, T>) {
            detail::PushObject(L, &v);
        } else {
            auto sp = std::make_shared<T>(v);
            // Read before the move, because sp is given away in the same call that needs the
            // pointer.
            T* raw = sp.get();
            detail::PushShared(L, std::move(sp), raw, detail::Info<T>());
        }
    }
    // Moves a temporary into shared ownership instead of copying it. The constraint leaves engine
    // objects to the const T& overload, which keeps their identity.
    static void Push(lua_State* L, T&& v) requires(!std::is_base_of_v<Object, T>) {
        auto sp = std::make_shared<T>(std::move(v));
        T* raw = sp.get();
        detail::PushShared(L, std::move(sp), raw, detail::Info<T>());
    }
};

// Nullable object parameters: nil and destroyed engine objects read as null.
template <class T>
    requires std::is_class_v<T>
struct Stack<T*> {
    static std::string Name() { return detail::Info<T>()->fullName; }
    static int Match(lua_State* L, int i) {
        if (detail::IsNil(L, i)) return kConvertible;
        detail::Box* b = detail::ToBox(L, i);
        if (!b) return kNoMatch;
        // A destroyed engine object reads as null wherever an engine object may be null.
        if (!b->Alive() && detail::Info<T>()->engine) return kConvertible;
        return detail::MatchClass(*b, detail::Info<T>());
    }
    // Nil, a value without a box and a dead object all give null. A live box must have passed
    // Match, as its class is not checked again here.
    static T* Get(lua_State* L, int i) {
        detail::Box* b = detail::ToBox(L, i);
        if (!b || !b->Alive()) return nullptr;
        return static_cast<T*>(detail::CastTo(*b, detail::Info<T>()));
    }
    static void Push(lua_State* L, T* p) { detail::PushObject(L, p); }
};

template <class T> struct Stack<Ref<T>> {
    static std::string Name() { return detail::Info<T>()->fullName; }
    static int Match(lua_State* L, int i) { return Stack<T*>::Match(L, i); }
    // Goes through the pointer rules, so nil and destroyed objects give an empty Ref.
    static Ref<T> Get(lua_State* L, int i) { return Ref<T>(Stack<T*>::Get(L, i)); }
    static void Push(lua_State* L, const Ref<T>& r) { detail::PushObject(L, r.Get()); }
};

template <class T> struct Stack<std::shared_ptr<T>> {
    static_assert(!std::is_base_of_v<Object, std::remove_cv_t<T>>, "engine objects cross as Ref<T>");
    static std::string Name() { return detail::Info<T>()->fullName; }
    static int Match(lua_State* L, int i) {
        if (detail::IsNil(L, i)) return kConvertible;
        detail::Box* b = detail::ToBox(L, i);
        return b ? detail::MatchClass(*b, detail::Info<T>()) : kNoMatch;
    }
    static std::shared_ptr<T> Get(lua_State* L, int i) {
        detail::Box* b = detail::ToBox(L, i);
        if (!b) return nullptr;
        // The aliasing constructor shares ownership with the box but points at the T inside the
        // object, which may be a base at another address. The object therefore outlives the Lua
        // userdata while the host holds this pointer.
        return std::shared_ptr<T>(b->owner, static_cast<T*>(detail::CastTo(*b, detail::Info<T>())));
    }
    static void Push(lua_State* L, const std::shared_ptr<T>& p) {
        if (!p) { lua_pushnil(L); return; }
        using U = std::remove_cv_t<T>;
        // The box stores a non-const type, so const is removed from both the owner and the raw
        // pointer. Ownership is shared with p and nothing is copied.
        detail::PushShared(L, std::const_pointer_cast<U>(p), const_cast<U*>(p.get()), detail::Info<U>());
    }
};

// ---- several values ----

template <class T> inline constexpr int kPushCount = 1;
// A tuple argument spreads into several Lua values, and CallRef adds these counts: an int and a
// tuple of two make three arguments.
template <class... T> inline constexpr int kPushCount<std::tuple<T...>> = static_cast<int>(sizeof...(T));

template <class... T> struct Stack<std::tuple<T...>> {
    static void Push(lua_State* L, const std::tuple<T...>& t) {
        // The comma fold runs left to right, so the first element is pushed first and becomes the
        // first Lua value.
        std::apply([L](const auto&... v) { (Stack<std::remove_cvref_t<decltype(v)>>::Push(L, v), ...); }, t);
    }
};

// Pushes one host value (any type with a Stack specialisation; string literals included).
template <class T> void Push(lua_State* L, const T& v) {
    // A literal such as "abc" is deduced as an array of four chars, which has no Stack
    // specialisation, so it is passed on as a pointer.
    if constexpr (std::is_array_v<T>) Stack<const char*>::Push(L, v);
    else Stack<std::remove_cvref_t<T>>::Push(L, v);
}

// Plain kinds (numbers, booleans, enumerations) are checked and read in one step; the value is
// kept for the call, so the argument is not read from the stack twice.
namespace detail {
// Types that fall through to this form take the general Match and Get path in CallRef and
// ResultReader.
template <class D> struct PlainArg {
    static constexpr bool kPlain = false;
};
template <class D>
    requires(std::is_integral_v<D> && !std::is_same_v<D, bool> && !kUnsigned64<D>) || std::is_enum_v<D>
struct PlainArg<D> {
    static constexpr bool kPlain = true;
    static bool Take(lua_State* L, int i, D& out) {
        // Refuses numeric strings, which lua_tointegerx would convert. Once past this test, out is
        // written even when the conversion fails, so callers must look at the result before using
        // it.
        if (lua_type(L, i) != LUA_TNUMBER) return false;
        int ok = 0;
        lua_Integer v = lua_tointegerx(L, i, &ok);  // a float with an exact integer value converts, as in Lua
        out = static_cast<D>(v);
        return ok != 0;
    }
};
// Unsigned 64-bit values above the largest Lua integer arrive as floats: the Stack rule reads them.
template <class D>
    requires kUnsigned64<D>
struct PlainArg<D> {
    static constexpr bool kPlain = true;
    static bool Take(lua_State* L, int i, D& out) {
        if (Stack<D>::Match(L, i) == kNoMatch) return false;
        out = Stack<D>::Get(L, i);
        return true;
    }
};
template <std::floating_point D> struct PlainArg<D> {
    static constexpr bool kPlain = true;
    static bool Take(lua_State* L, int i, D& out) {
        if (lua_type(L, i) != LUA_TNUMBER) return false;
        out = static_cast<D>(lua_tonumber(L, i));
        return true;
    }
};
template <> struct PlainArg<bool> {
    static constexpr bool kPlain = true;
    static bool Take(lua_State* L, int i, bool& out) {
        if (lua_type(L, i) != LUA_TBOOLEAN) return false;
        out = lua_toboolean(L, i) != 0;
        return true;
    }
};
}  // namespace detail

// Host-side reads take numbers as numbers only: a string target wants a Lua string.
template <class T> int HostMatch(lua_State* L, int idx) {
    // For the number 5, Stack<std::string>::Match gives kConvertible but this gives kNoMatch. It
    // also keeps lua_tolstring from rewriting the slot. The rule covers the outermost type only:
    // strings inside a vector or map still follow their Stack rule.
    if constexpr (std::is_same_v<T, std::string>) return lua_type(L, idx) == LUA_TSTRING ? kExact : kNoMatch;
    else return Stack<T>::Match(L, idx);
}

// Reads the value at `idx` as T; empty when it is of another kind.
template <class T> std::optional<T> Read(lua_State* L, int idx) {
    static_assert(!kBorrowed<T>, "read std::string, not a view into Lua memory");
    // The comparison also catches kDestroyed, so a dead engine object asked for by value reads as
    // empty.
    if (HostMatch<T>(L, idx) <= 0) return std::nullopt;
    return std::optional<T>(Stack<T>::Get(L, idx));
}

namespace detail {
// kCount tells lua_pcall how many results to keep, and Read takes the index of the first. When
// this form throws, the results are still on the stack and CallRef removes them.
template <class R> struct ResultReader {
    static_assert(!kBorrowed<R>, "results are read as std::string");
    static constexpr int kCount = 1;
    static R Read(lua_State* L, int first) {
        if (HostMatch<R>(L, first) <= 0)
            throw LuaException("cannot convert the result to " + Stack<R>::Name() + " (got " + DescribeValue(L, first) + ")", "");
        return Stack<R>::Get(L, first);
    }
};
// Out of line and cold, so the readers and calls stay small: throws the conversion failure of
// the value at `idx` after putting the stack back to `top`.
[[noreturn]] void ThrowBadResult(lua_State* L, int idx, int top, const std::string& expected);
// Throws the failure of a protected call (its error value on top) after putting the stack back.
[[noreturn]] void ThrowCallError(lua_State* L, int status, int top);

template <class R>
    requires PlainArg<R>::kPlain
struct ResultReader<R> {
    static constexpr int kCount = 1;
    static R Read(lua_State* L, int first) {
        R value{};
        // Passing the current top means the failure removes nothing, which suits a read inside a
        // tuple, where CallRef restores the stack.
        if (!PlainArg<R>::Take(L, first, value)) ThrowBadResult(L, first, lua_gettop(L), Stack<R>::Name());
        return value;
    }
    // The same with the stack put back to `top` when it throws.
    static R ReadAt(lua_State* L, int first, int top) {
        R value{};
        if (!PlainArg<R>::Take(L, first, value)) [[unlikely]]
            ThrowBadResult(L, first, top, Stack<R>::Name());
        return value;
    }
};
template <> struct ResultReader<void> {
    // With a count of 0, lua_pcall discards whatever the function returns.
    static constexpr int kCount = 0;
    static void Read(lua_State*, int) {}
};
template <> struct ResultReader<std::vector<LuaValue>> {
    static constexpr int kCount = LUA_MULTRET;
    static std::vector<LuaValue> Read(lua_State* L, int first) {
        std::vector<LuaValue> out;
        // The results run from first up to the top, so nothing else may be pushed above them
        // before this loop. A function that returns nothing gives an empty vector.
        for (int i = first, top = lua_gettop(L); i <= top; ++i) out.push_back(LuaValue::FromStack(L, i));
        return out;
    }
};
template <class... T> struct ResultReader<std::tuple<T...>> {
    // lua_pcall pads missing results with nil and drops extra ones. If one value comes back for
    // two elements, the second is read from nil: a std::optional becomes empty, while an int
    // throws.
    static constexpr int kCount = static_cast<int>(sizeof...(T));
    static std::tuple<T...> Read(lua_State* L, int first) {
        return ReadAll(L, first, std::index_sequence_for<T...>{});
    }
    template <size_t... I> static std::tuple<T...> ReadAll(lua_State* L, int first, std::index_sequence<I...>) {
        // Each element has a fixed index, first + I, so the result does not depend on the order in
        // which the constructor arguments are evaluated.
        return std::tuple<T...>(ResultReader<T>::Read(L, first + static_cast<int>(I))...);
    }
};

// Calls the function held in registry slot `ref` under the traceback handler.
template <class R, class... A> R CallRef(const std::shared_ptr<EnvCell>& cell, int ref, const A&... args) {
    // A missing cell or a closed interpreter makes the call do nothing and return R{}, before the
    // stack is touched.
    lua_State* L = cell ? cell->L : nullptr;
    if (!L) {
        if constexpr (std::is_void_v<R>) return;
        else return R{};
    }
    Executing running(cell);
#ifndef NDEBUG
    StackCheck check(L, "a call of a Lua function");
#endif
    // Every way out puts the stack back by itself, so release builds need no guard object.
    const int top = lua_gettop(L);
    if (!lua_checkstack(L, static_cast<int>(sizeof...(A)) + 3)) CheckStack(L, static_cast<int>(sizeof...(A)) + 3);
    lua_pushcfunction(L, Traceback);
    // If top is 5, the handler sits at 6, the function at 7 and the arguments from 8. lua_pcall
    // replaces the function and its arguments with the results, so those start at 7, which is
    // handler + 1.
    const int handler = top + 1;
    lua_rawgeti(L, LUA_REGISTRYINDEX, ref);
    if constexpr ((PlainArg<std::remove_cvref_t<A>>::kPlain && ...)) {
        (Lua::Push(L, args), ...);  // cannot throw
    } else {
        try {
            (Lua::Push(L, args), ...);
        } catch (...) {
            // Removes the handler, the function and any arguments already pushed when a later one
            // failed to convert.
            lua_settop(L, top);
            throw;
        }
    }
    int status = lua_pcall(L, (0 + ... + kPushCount<std::remove_cvref_t<A>>), ResultReader<R>::kCount, handler);
    if (status != LUA_OK) [[unlikely]]
        ThrowCallError(L, status, top);
    if constexpr (std::is_void_v<R>) {
        lua_pop(L, 1);  // the handler
    } else {
        R result = [&] {
            // Plain results take this path: ReadAt restores the stack itself when it throws, so no
            // try block is needed. The other readers rely on the catch below.
            if constexpr (requires { ResultReader<R>::ReadAt(L, handler + 1, top); }) {
                return ResultReader<R>::ReadAt(L, handler + 1, top);
            } else {
                try {
                    return ResultReader<R>::Read(L, handler + 1);
                } catch (...) {
                    lua_settop(L, top);
                    throw;
                }
            }
        }();
        // LUA_MULTRET is -1, so popping by count would remove nothing; setting the height clears
        // any number of results and the handler. Otherwise the kept results and the handler are
        // popped, two slots for a single value. This comes after the read because popped values
        // may be collected.
        if constexpr (ResultReader<R>::kCount == LUA_MULTRET) lua_settop(L, handler - 1);
        else lua_pop(L, ResultReader<R>::kCount + 1);
        return result;
    }
}
}  // namespace detail

}  // namespace Engine::Lua

#include "platform/lua/binding/Callable.h"
