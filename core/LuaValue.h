#pragma once
// Lua values as the host's contracts carry them: the bridge's own values. Tables and functions
// reach host code as ILuaTable/ILuaFunction (TableOf, FunctionOf), engine objects as the
// userdata whose object EngineObject() reads back.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <type_traits>
#include <vector>

#include "platform/engine/Object.h"
#include "platform/lua/LuaTypes.h"
#include "platform/lua/LuaValue.h"

namespace Kelo {

using Engine::Lua::LuaTypes;
using Engine::Lua::LuaValue;
using Engine::Lua::TypeName;
using LuaValues = std::vector<LuaValue>;

class ILuaTable;
class ILuaFunction;

// The value's table or function behind the base layer's interface; null for a value of another
// kind and for a reference whose interpreter is gone.
std::shared_ptr<ILuaTable> TableOf(const LuaValue& v);
std::shared_ptr<ILuaFunction> FunctionOf(const LuaValue& v);

// Conversion of a Lua value into a host type, following the bridge's rules: integers convert to
// integer types only (a float with an integral value too), numbers to floating types, strings to
// text, an engine object's userdata to its Ref; anything else fails.
template <class T>
std::optional<T> LuaValueTo(const LuaValue& v) {
    if constexpr (std::is_same_v<T, LuaValue>) {
        return v;
    } else if constexpr (std::is_same_v<T, bool>) {
        return v.ToBool();
    } else if constexpr (std::is_integral_v<T>) {
        if (auto i = v.ToInteger()) return static_cast<T>(*i);
        return std::nullopt;
    } else if constexpr (std::is_floating_point_v<T>) {
        if (auto d = v.ToNumber()) return static_cast<T>(*d);
        return std::nullopt;
    } else if constexpr (std::is_same_v<T, std::string>) {
        if (auto* s = v.ToString()) return *s;
        return std::nullopt;
    } else if constexpr (std::is_same_v<T, std::shared_ptr<ILuaTable>>) {
        if (auto t = TableOf(v)) return t;
        return std::nullopt;
    } else if constexpr (std::is_same_v<T, std::shared_ptr<ILuaFunction>>) {
        if (auto f = FunctionOf(v)) return f;
        return std::nullopt;
    } else if constexpr (std::is_same_v<T, Engine::Ref<Engine::Object>>) {
        return v.EngineObject();
    } else {
        static_assert(sizeof(T) == 0, "no Lua conversion for this type");
    }
}

}  // namespace Kelo
