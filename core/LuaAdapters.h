#pragma once
// The Lua bridge's interpreter, table and function references as the base layer's ILuaEnv,
// ILuaTable and ILuaFunction, and the value conversion between the two worlds. Integers and
// floats stay apart; engine objects cross as Engine::Ref<Engine::Object>; values the base layer
// cannot read (threads, plain host objects, light userdata) travel as LuaOpaque and convert back
// to the very same Lua value. Main thread only.
#include <memory>
#include <span>
#include <vector>

#include "core/ILuaEnv.h"
#include "platform/lua/LuaEnv.h"
#include "platform/lua/LuaError.h"

namespace Kelo {

LuaAny ToHostValue(const Engine::Lua::LuaValue& value);
LuaValues ToHostValues(std::span<const Engine::Lua::LuaValue> values);
// `L` is any thread of the interpreter the value goes to. Tables and functions of another
// interpreter, and a disposed one's, become nil; tables and functions that do not come from the
// bridge are copied (tables) or wrapped (functions).
Engine::Lua::LuaValue ToBridgeValue(lua_State* L, const LuaAny& value);
std::vector<Engine::Lua::LuaValue> ToBridgeValues(lua_State* L, const LuaValues& values);
// The bridge's table behind an adapter; nil for none and for tables of other origins.
Engine::Lua::LuaValue BridgeTableOf(const std::shared_ptr<ILuaTable>& table);

class LuaEnvAdapter final : public ILuaEnv {
public:
    explicit LuaEnvAdapter(std::shared_ptr<Engine::Lua::LuaEnv> env) : _env(std::move(env)) {}
    // Lua errors raised by finalizers are thrown as LuaException.
    void FullGc() override { _env->FullGc(); }
    // Null once the interpreter is disposed.
    void* LuaState() override { return _env->State(); }
    const std::shared_ptr<Engine::Lua::LuaEnv>& Env() const { return _env; }

private:
    std::shared_ptr<Engine::Lua::LuaEnv> _env;
};

class LuaTableAdapter final : public ILuaTable {
public:
    explicit LuaTableAdapter(Engine::Lua::LuaTable table) : _table(std::move(table)) {}
    // Metamethods that fail are thrown as LuaException.
    LuaAny GetAny(const LuaAny& key, LuaTypes* type = nullptr) const override;
    void SetAny(const LuaAny& key, const LuaAny& value) override;
    void ForEachAny(const std::function<void(const LuaAny& key, const LuaAny& value)>& action) const override;
    void Dispose() override { _table.Release(); }
    const Engine::Lua::LuaTable& Table() const { return _table; }

private:
    Engine::Lua::LuaTable _table;
};

class LuaFunctionAdapter final : public ILuaFunction {
public:
    explicit LuaFunctionAdapter(Engine::Lua::LuaFunction function) : _function(std::move(function)) {}
    // Errors raised by the function are thrown as LuaException; a disposed interpreter answers nothing.
    LuaValues Call(const LuaValues& args) override;
    using ILuaFunction::Call;
    void Dispose() override { _function.Release(); }
    const Engine::Lua::LuaFunction& Function() const { return _function; }

private:
    Engine::Lua::LuaFunction _function;
};

}  // namespace Kelo
