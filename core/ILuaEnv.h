#pragma once
// The base layer's view of the Lua bridge: interpreter, function reference, table reference.
#include <functional>
#include <string>
#include <typeindex>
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
    virtual LuaAny GetAny(const LuaAny& key, LuaTypes* type = nullptr) const = 0;
    virtual void SetAny(const LuaAny& key, const LuaAny& value) = 0;
    virtual void ForEachAny(const std::function<void(const LuaAny& key, const LuaAny& value)>& action) const = 0;
    virtual void Dispose() = 0;

    // Calls action(key, value) for every pair whose key and value convert to TKey and TValue.
    template <class TKey, class TValue, class F>
    void ForEach(F&& action) const {
        ForEachAny([&](const LuaAny& k, const LuaAny& v) {
            auto key = LuaAnyTo<TKey>(k);
            auto value = LuaAnyTo<TValue>(v);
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
        LuaAny v = GetAny(ToLuaAny(key), &luaType);
        auto c = LuaAnyTo<TValue>(v);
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
    void Set(const TKey& key, const TValue& value) { SetAny(ToLuaAny(key), ToLuaAny(value)); }
};

}  // namespace Kelo
