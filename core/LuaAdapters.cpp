/*
 * Wraps the bridge's table and function references as ILuaTable and ILuaFunction, and unwraps them
 * again when they go back to Lua. TableOf and FunctionOf give null for a reference that is no
 * longer valid. Reads, writes and calls look for an interpreter state first, and without one they
 * answer nil or nothing.
 */
#include "core/LuaAdapters.h"

#include <span>

#include "platform/lua/LuaTable.h"

namespace Kelo {

using Engine::Lua::LuaFunction;
using Engine::Lua::LuaTable;

std::shared_ptr<ILuaTable> TableOf(const LuaValue& v) {
    const LuaTable* t = v.ToTable();
    if (!t || !t->Valid()) return nullptr;
    return std::make_shared<LuaTableAdapter>(*t);
}

std::shared_ptr<ILuaFunction> FunctionOf(const LuaValue& v) {
    const LuaFunction* f = v.ToFunction();
    if (!f || !f->Valid()) return nullptr;
    return std::make_shared<LuaFunctionAdapter>(*f);
}

LuaValue LuaTableAdapter::GetAny(const LuaValue& key, LuaTypes* type) const {
    if (!_table.State()) {
        // None tells the caller there was no interpreter to ask, while a plain nil value is
        // reported as Nil.
        if (type) *type = LuaTypes::None;
        return {};
    }
    LuaValue v;
    LuaTypes t = LuaTypes::Nil;
    _table.TryGet<LuaValue>(key, v, t);
    if (type) *type = t;
    return v;
}

void LuaTableAdapter::SetAny(const LuaValue& key, const LuaValue& value) {
    if (!_table.State()) return;
    if (key.IsNil()) return;  // Lua has no nil keys
    _table.Set(key, value);
}

void LuaTableAdapter::ForEachAny(const std::function<void(const LuaValue& key, const LuaValue& value)>& action) const {
    _table.ForEach<LuaValue, LuaValue>([&](const LuaValue& k, const LuaValue& v) { action(k, v); });
}

LuaValue LuaTableAdapter::Value() const {
    if (!_table.Valid()) return {};
    return LuaValue(_table);
}

LuaValue LuaTableAdapter::FunctionValue(const std::shared_ptr<ILuaFunction>& fn) const {
    lua_State* L = _table.State();
    if (!fn || !L) return {};
    // A function that came from Lua goes back as its own reference, without a second wrapper.
    if (auto* a = dynamic_cast<const LuaFunctionAdapter*>(fn.get())) return LuaValue(a->Function());
    // The closure holds fn by shared pointer, so the host function lives as long as the wrapper
    // does.
    return LuaValue(Engine::Lua::WrapHostFunction(L, [fn](const LuaValues& args) { return fn->Call(args); }));
}

LuaValue LuaTableAdapter::ObjectValue(Engine::Object* object) const {
    lua_State* L = _table.State();
    if (!object || !L) return {};
    return Engine::Lua::MakeValue(L, object);
}

LuaValues LuaFunctionAdapter::Call(const LuaValues& args) {
    if (!_function.State()) return {};
    return _function.Call(std::span<const LuaValue>(args));
}

}  // namespace Kelo
