#pragma once
// Lua values as the host's contracts carry them. The type tags and their names are the bridge's.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <type_traits>
#include <variant>
#include <vector>

#include "platform/engine/Object.h"
#include "platform/lua/LuaTypes.h"

namespace Kelo {

using Engine::Lua::LuaTypes;
using Engine::Lua::TypeName;

class ILuaTable;
class ILuaFunction;

// Opaque Lua value the host cannot convert (threads, foreign userdata); kept so it can go back.
struct LuaOpaque {
    LuaTypes type = LuaTypes::Nil;
    std::shared_ptr<void> handle;
};

// nil, boolean, integer, float, string, table, function, engine object, other.
// Integers and floats stay apart.
using LuaAny = std::variant<std::monostate, bool, int64_t, double, std::string, std::shared_ptr<ILuaTable>,
                            std::shared_ptr<ILuaFunction>, Engine::Ref<Engine::Object>, LuaOpaque>;
using LuaValues = std::vector<LuaAny>;

LuaTypes TypeOf(const LuaAny& v);
bool IsNil(const LuaAny& v);

// Conversion of a Lua value into a host type, following the bridge's rules: integers convert to
// integer types only (a float with an integral value too), numbers to floating types, strings to
// text; anything else fails.
template <class T>
std::optional<T> LuaAnyTo(const LuaAny& v) {
    if constexpr (std::is_same_v<T, LuaAny>) {
        return v;
    } else if constexpr (std::is_same_v<T, bool>) {
        if (auto* b = std::get_if<bool>(&v)) return *b;
        return std::nullopt;
    } else if constexpr (std::is_integral_v<T>) {
        if (auto* i = std::get_if<int64_t>(&v)) return static_cast<T>(*i);
        if (auto* d = std::get_if<double>(&v); d && static_cast<double>(static_cast<int64_t>(*d)) == *d)
            return static_cast<T>(static_cast<int64_t>(*d));
        return std::nullopt;
    } else if constexpr (std::is_floating_point_v<T>) {
        if (auto* d = std::get_if<double>(&v)) return static_cast<T>(*d);
        if (auto* i = std::get_if<int64_t>(&v)) return static_cast<T>(*i);
        return std::nullopt;
    } else if constexpr (std::is_same_v<T, std::string>) {
        if (auto* s = std::get_if<std::string>(&v)) return *s;
        return std::nullopt;
    } else if constexpr (std::is_same_v<T, std::shared_ptr<ILuaTable>>) {
        if (auto* t = std::get_if<std::shared_ptr<ILuaTable>>(&v)) return *t;
        return std::nullopt;
    } else if constexpr (std::is_same_v<T, std::shared_ptr<ILuaFunction>>) {
        if (auto* f = std::get_if<std::shared_ptr<ILuaFunction>>(&v)) return *f;
        return std::nullopt;
    } else {
        static_assert(sizeof(T) == 0, "no Lua conversion for this type");
    }
}

template <class T>
LuaAny ToLuaAny(T&& v) {
    using D = std::decay_t<T>;
    if constexpr (std::is_same_v<D, LuaAny>) return v;
    else if constexpr (std::is_same_v<D, bool>) return LuaAny(v);
    else if constexpr (std::is_integral_v<D>) return LuaAny(static_cast<int64_t>(v));
    else if constexpr (std::is_floating_point_v<D>) return LuaAny(static_cast<double>(v));
    else if constexpr (std::is_convertible_v<D, std::string_view>) return LuaAny(std::string(std::string_view(v)));
    else return LuaAny(std::forward<T>(v));
}

}  // namespace Kelo
