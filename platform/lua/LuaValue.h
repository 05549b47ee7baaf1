#pragma once
// A Lua value copied into the host. Integers and floats stay apart (Lua 5.3 subtypes): 3 and 3.0
// are different values here, as they are to math.type.
#include <cstdint>
#include <concepts>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "platform/engine/Object.h"
#include "platform/lua/LuaRef.h"

namespace Engine::Lua {

struct LightUserdata {
    void* ptr = nullptr;
    bool operator==(const LightUserdata&) const = default;
};

class LuaValue {
public:
    // nil, boolean, integer, float, string, table, function, other referenced kinds (full
    // userdata, threads), light userdata.
    using Variant = std::variant<std::monostate, bool, int64_t, double, std::string, LuaTable, LuaFunction, LuaRef,
                                 LightUserdata>;

    LuaValue() = default;
    LuaValue(std::nullptr_t) {}                           // NOLINT
    LuaValue(bool b) : _v(b) {}                           // NOLINT
    template <std::integral I>
        requires(!std::same_as<I, bool>)
    LuaValue(I i) : _v(static_cast<int64_t>(i)) {}        // NOLINT
    template <std::floating_point F>
    LuaValue(F f) : _v(static_cast<double>(f)) {}         // NOLINT
    LuaValue(std::string s) : _v(std::move(s)) {}         // NOLINT
    LuaValue(std::string_view s) : _v(std::string(s)) {}  // NOLINT
    LuaValue(const char* s) : _v(std::string(s)) {}       // NOLINT
    LuaValue(LuaTable t) : _v(std::move(t)) {}            // NOLINT
    LuaValue(LuaFunction f) : _v(std::move(f)) {}         // NOLINT
    LuaValue(LightUserdata p) : _v(p) {}                  // NOLINT
    // Full userdata or thread held by reference.
    static LuaValue FromRef(LuaRef r) { LuaValue v; v._v = std::move(r); return v; }

    static LuaValue FromStack(lua_State* L, int idx);
    void Push(lua_State* L) const;

    LuaTypes Type() const;
    bool IsNil() const { return Type() == LuaTypes::Nil; }
    bool IsBool() const { return std::holds_alternative<bool>(_v); }
    bool IsInteger() const { return std::holds_alternative<int64_t>(_v); }
    bool IsFloat() const { return std::holds_alternative<double>(_v); }
    bool IsNumber() const { return IsInteger() || IsFloat(); }
    bool IsString() const { return std::holds_alternative<std::string>(_v); }
    bool IsTable() const { return std::holds_alternative<LuaTable>(_v); }
    bool IsFunction() const { return std::holds_alternative<LuaFunction>(_v); }

    std::optional<bool> ToBool() const;         // booleans only
    std::optional<int64_t> ToInteger() const;   // integers, and floats with an exact integer value
    std::optional<double> ToNumber() const;     // any number
    const std::string* ToString() const;        // strings only
    const LuaTable* ToTable() const;
    const LuaFunction* ToFunction() const;
    bool Truthy() const;                        // Lua truth: all but nil and false
    // The engine object behind a userdata: none when the value is not an engine object's
    // userdata; otherwise its Ref, which reads as null once the object is destroyed.
    std::optional<Ref<Object>> EngineObject() const;

    const Variant& Raw() const { return _v; }
    // Short text for logs: nil, true, 12, 1.5, "text", table: 0x...
    std::string Describe() const;

    // Same kind and same value; references compare by Lua identity.
    bool operator==(const LuaValue& o) const;

private:
    Variant _v;
};

}  // namespace Engine::Lua
