#pragma once
// The Lua bridge's interpreter, table and function references as the base layer's ILuaEnv,
// ILuaTable and ILuaFunction. Values cross unchanged: both sides speak the bridge's LuaValue.
// Main thread only.
#include <memory>

#include "core/ILuaEnv.h"
#include "platform/lua/LuaEnv.h"
#include "platform/lua/LuaError.h"

namespace Kelo {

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
    LuaValue GetAny(const LuaValue& key, LuaTypes* type = nullptr) const override;
    void SetAny(const LuaValue& key, const LuaValue& value) override;
    void ForEachAny(const std::function<void(const LuaValue& key, const LuaValue& value)>& action) const override;
    void Dispose() override { _table.Release(); }
    LuaValue Value() const override;
    // A function that is not Lua's is wrapped so Lua can call it; what it throws becomes a Lua error.
    LuaValue FunctionValue(const std::shared_ptr<ILuaFunction>& fn) const override;
    LuaValue ObjectValue(Engine::Object* object) const override;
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
