#pragma once
// The base layer's view of the Lua bridge: interpreter, function reference, table reference.
#include <concepts>
#include <functional>
#include <memory>
#include <string>
#include <type_traits>
#include <vector>

#include "core/LuaValue.h"

namespace Kelo {

class ILuaEnv {
public:
    virtual ~ILuaEnv() = default;
    virtual void FullGc() = 0;
    // The raw interpreter state (lua_State*), for calls into the bridge's native layer.
    virtual void* LuaState() = 0;
};

// Host types a Call can convert its results to.
enum class LuaReturnType { Any, Boolean, Integer, Number, String, Table, Function };

class ILuaFunction {
public:
    virtual ~ILuaFunction() = default;
    // Lua errors are thrown as Engine::Lua::LuaException.
    virtual LuaValues Call(const LuaValues& args) = 0;
    LuaValues Call(const LuaValues& args, const std::vector<LuaReturnType>& returnTypes);
    virtual void Dispose() = 0;
};

class ILuaTable {
public:
    virtual ~ILuaTable() = default;
    // Raw access through the dynamic value; `type` receives the stored value's Lua type.
    virtual LuaValue GetAny(const LuaValue& key, LuaTypes* type = nullptr) const = 0;
    virtual void SetAny(const LuaValue& key, const LuaValue& value) = 0;
    virtual void ForEachAny(const std::function<void(const LuaValue& key, const LuaValue& value)>& action) const = 0;
    virtual void Dispose() = 0;
    // This table as a Lua value (nil once disposed), for argument lists and other tables.
    virtual LuaValue Value() const = 0;
    // A host function or an engine object as a value of this table's interpreter.
    virtual LuaValue FunctionValue(const std::shared_ptr<ILuaFunction>& fn) const = 0;
    virtual LuaValue ObjectValue(Engine::Object* object) const = 0;

    // Calls action(key, value) for every pair whose key and value convert to TKey and TValue.
    template <class TKey, class TValue, class F>
    void ForEach(F&& action) const {
        ForEachAny([&](const LuaValue& k, const LuaValue& v) {
            auto key = LuaValueTo<TKey>(k);
            auto value = LuaValueTo<TValue>(v);
            if (key && value) action(*key, *value);
        });
    }
    template <class TKey, class TValue>
    bool Get(const TKey& key, TValue& value) const {
        LuaTypes t;
        return Get(key, value, t);
    }
    template <class TKey, class TValue>
    bool Get(const TKey& key, TValue& value, LuaTypes& luaType) const {
        LuaValue v = GetAny(ValueOf(key), &luaType);
        auto c = LuaValueTo<TValue>(v);
        if (!c) { value = TValue{}; return false; }
        value = *c;
        return true;
    }
    template <class TKey, class TValue>
    TValue Get(const TKey& key) const {
        TValue v{};
        Get(key, v);
        return v;
    }
    template <class TValue>
    TValue Get(const std::string& key) const { return Get<std::string, TValue>(key); }
    template <class TKey, class TValue>
    void Set(const TKey& key, const TValue& value) { SetAny(ValueOf(key), ValueOf(value)); }

    // A host value as a value of this table's interpreter.
    template <class T>
    LuaValue ValueOf(const T& v) const {
        if constexpr (std::is_same_v<T, std::shared_ptr<ILuaTable>>) return v ? v->Value() : LuaValue();
        else if constexpr (std::is_same_v<T, std::shared_ptr<ILuaFunction>>) return FunctionValue(v);
        else if constexpr (std::is_convertible_v<const T&, Engine::Object*>) return ObjectValue(v);
        else if constexpr (requires { { v.Get() } -> std::convertible_to<Engine::Object*>; })
            return ObjectValue(v.Get());  // a Ref
        else return LuaValue(v);
    }
};

}  // namespace Kelo
