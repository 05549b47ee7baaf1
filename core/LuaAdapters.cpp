#include "lua/LuaAdapters.h"

#include <string>

#include "platform/lua/LuaTable.h"
#include "platform/lua/Stack.h"
#include "platform/lua/StackCheck.h"

namespace Kelo {

using Engine::Lua::LuaFunction;
using Engine::Lua::LuaRef;
using Engine::Lua::LuaTable;
using Engine::Lua::LuaValue;

namespace {

// The deleter type marks handles made here, so a LuaOpaque from anywhere else is never misread.
struct OpaqueDeleter {
    void operator()(void* p) const { delete static_cast<LuaValue*>(p); }
};

LuaAny Opaque(LuaTypes type, const LuaValue& v) {
    return LuaOpaque{type, std::shared_ptr<void>(new LuaValue(v), OpaqueDeleter{})};
}

// A userdata: an engine object becomes its Ref (null when destroyed), anything else stays opaque.
LuaAny FromReferenced(const LuaRef& ref, const LuaValue& original) {
    if (auto object = original.EngineObject()) return *object;
    return Opaque(ref.Type(), original);
}

lua_State* MainThread(lua_State* L) {
    Engine::Lua::StackCheck check(L, "MainThread");
    lua_rawgeti(L, LUA_REGISTRYINDEX, LUA_RIDX_MAINTHREAD);
    lua_State* main = lua_tothread(L, -1);
    lua_pop(L, 1);
    return main;
}

bool SameInterpreter(lua_State* L, const LuaRef& ref) {
    lua_State* own = ref.State();
    return own && own == MainThread(L);
}

// ---- host functions that do not come from the bridge, called from Lua ----

constexpr const char* kForeignMeta = "kelo.hostfunction";

struct ForeignFunction {
    std::shared_ptr<ILuaFunction> fn;
};

int ForeignGc(lua_State* L) {
    static_cast<ForeignFunction*>(lua_touserdata(L, 1))->~ForeignFunction();
    return 0;
}

// Results pushed, or -1 with the error message pushed. Every C++ local is gone when it returns,
// so the caller may raise.
int RunForeign(lua_State* L) {
    try {
        auto* f = static_cast<ForeignFunction*>(lua_touserdata(L, lua_upvalueindex(1)));
        LuaValues args;
        for (int i = 1, top = lua_gettop(L); i <= top; ++i) args.push_back(ToHostValue(LuaValue::FromStack(L, i)));
        LuaValues results = f->fn ? f->fn->Call(args) : LuaValues{};
        if (!lua_checkstack(L, static_cast<int>(results.size()) + 1)) throw std::runtime_error("too many results");
        lua_settop(L, 0);
        for (const auto& r : results) ToBridgeValue(L, r).Push(L);
        return static_cast<int>(results.size());
    } catch (const Engine::Lua::LuaException& e) {
        std::string text = e.FullText();
        lua_pushlstring(L, text.data(), text.size());
    } catch (const std::exception& e) {
        lua_pushstring(L, e.what());
    } catch (...) {
        // Nothing of another kind may unwind through the interpreter's C frames either.
        lua_pushliteral(L, "a host function failed with an unknown exception");
    }
    return -1;
}

int CallForeign(lua_State* L) {
    int n = RunForeign(L);
    return n < 0 ? lua_error(L) : n;
}

LuaValue WrapForeignFunction(lua_State* L, std::shared_ptr<ILuaFunction> fn) {
    Engine::Lua::StackCheck check(L, "WrapForeignFunction");
    if (!lua_checkstack(L, 4)) return LuaValue();
    void* mem = lua_newuserdata(L, sizeof(ForeignFunction));
    new (mem) ForeignFunction{std::move(fn)};
    if (luaL_newmetatable(L, kForeignMeta)) {
        lua_pushcfunction(L, ForeignGc);
        lua_setfield(L, -2, "__gc");
    }
    lua_setmetatable(L, -2);
    lua_pushcclosure(L, CallForeign, 1);
    LuaValue wrapped = LuaValue::FromStack(L, -1);
    lua_pop(L, 1);
    return wrapped;
}

// Tables that do not come from the bridge are copied; deep nesting (or a cycle) ends in nil.
LuaValue CopyForeignTable(lua_State* L, const ILuaTable& table, int depth) {
    if (depth > 16) return LuaValue();
    LuaTable copy = LuaTable::New(L);
    table.ForEachAny([&](const LuaAny& k, const LuaAny& v) {
        LuaValue key = std::holds_alternative<std::shared_ptr<ILuaTable>>(k) ? LuaValue() : ToBridgeValue(L, k);
        if (key.IsNil()) return;
        LuaValue value;
        if (auto* t = std::get_if<std::shared_ptr<ILuaTable>>(&v); t && *t && !dynamic_cast<LuaTableAdapter*>(t->get()))
            value = CopyForeignTable(L, **t, depth + 1);
        else
            value = ToBridgeValue(L, v);
        copy.Set(key, value);
    });
    return LuaValue(copy);
}

}  // namespace

LuaAny ToHostValue(const LuaValue& value) {
    const auto& raw = value.Raw();
    switch (raw.index()) {
        case 0: return {};
        case 1: return std::get<bool>(raw);
        case 2: return std::get<int64_t>(raw);
        case 3: return std::get<double>(raw);
        case 4: return std::get<std::string>(raw);
        case 5: {
            const auto& t = std::get<LuaTable>(raw);
            if (!t.Valid()) return {};
            return std::shared_ptr<ILuaTable>(std::make_shared<LuaTableAdapter>(t));
        }
        case 6: {
            const auto& f = std::get<LuaFunction>(raw);
            if (!f.Valid()) return {};
            return std::shared_ptr<ILuaFunction>(std::make_shared<LuaFunctionAdapter>(f));
        }
        case 7: {
            const auto& r = std::get<LuaRef>(raw);
            if (!r.Valid()) return {};
            return FromReferenced(r, value);
        }
        default: return Opaque(LuaTypes::LightUserdata, value);
    }
}

LuaValues ToHostValues(std::span<const LuaValue> values) {
    LuaValues out;
    out.reserve(values.size());
    for (const auto& v : values) out.push_back(ToHostValue(v));
    return out;
}

LuaValue ToBridgeValue(lua_State* L, const LuaAny& value) {
    switch (value.index()) {
        case 0: return LuaValue();
        case 1: return LuaValue(std::get<bool>(value));
        case 2: return LuaValue(std::get<int64_t>(value));
        case 3: return LuaValue(std::get<double>(value));
        case 4: return LuaValue(std::get<std::string>(value));
        case 5: {
            const auto& t = std::get<std::shared_ptr<ILuaTable>>(value);
            if (!t || !L) return LuaValue();
            if (auto* a = dynamic_cast<const LuaTableAdapter*>(t.get()))
                return SameInterpreter(L, a->Table()) ? LuaValue(a->Table()) : LuaValue();
            return CopyForeignTable(L, *t, 0);
        }
        case 6: {
            const auto& f = std::get<std::shared_ptr<ILuaFunction>>(value);
            if (!f || !L) return LuaValue();
            if (auto* a = dynamic_cast<const LuaFunctionAdapter*>(f.get()))
                return SameInterpreter(L, a->Function()) ? LuaValue(a->Function()) : LuaValue();
            return WrapForeignFunction(L, f);
        }
        case 7: {
            Engine::Object* obj = std::get<Engine::Ref<Engine::Object>>(value).Get();
            if (!obj || !L) return LuaValue();
            return Engine::Lua::MakeValue(L, obj);
        }
        default: {
            const auto& o = std::get<LuaOpaque>(value);
            if (!std::get_deleter<OpaqueDeleter>(o.handle)) return LuaValue();
            const auto& v = *static_cast<const LuaValue*>(o.handle.get());
            if (auto* r = std::get_if<LuaRef>(&v.Raw()); r && L && !SameInterpreter(L, *r)) return LuaValue();
            return v;
        }
    }
}

std::vector<LuaValue> ToBridgeValues(lua_State* L, const LuaValues& values) {
    std::vector<LuaValue> out;
    out.reserve(values.size());
    for (const auto& v : values) out.push_back(ToBridgeValue(L, v));
    return out;
}

LuaValue BridgeTableOf(const std::shared_ptr<ILuaTable>& table) {
    if (auto* a = dynamic_cast<const LuaTableAdapter*>(table.get())) return LuaValue(a->Table());
    return LuaValue();
}

LuaAny LuaTableAdapter::GetAny(const LuaAny& key, LuaTypes* type) const {
    lua_State* L = _table.State();
    if (!L) {
        if (type) *type = LuaTypes::None;
        return {};
    }
    LuaValue k = ToBridgeValue(L, key);
    LuaValue v;
    LuaTypes t = LuaTypes::Nil;
    _table.TryGet<LuaValue>(k, v, t);
    if (type) *type = t;
    return ToHostValue(v);
}

void LuaTableAdapter::SetAny(const LuaAny& key, const LuaAny& value) {
    lua_State* L = _table.State();
    if (!L) return;
    LuaValue k = ToBridgeValue(L, key);
    if (k.IsNil()) return;  // Lua has no nil keys
    _table.Set(k, ToBridgeValue(L, value));
}

void LuaTableAdapter::ForEachAny(const std::function<void(const LuaAny& key, const LuaAny& value)>& action) const {
    _table.ForEach<LuaValue, LuaValue>([&](const LuaValue& k, const LuaValue& v) { action(ToHostValue(k), ToHostValue(v)); });
}

LuaValues LuaFunctionAdapter::Call(const LuaValues& args) {
    lua_State* L = _function.State();
    if (!L) return {};
    std::vector<LuaValue> in = ToBridgeValues(L, args);
    return ToHostValues(_function.Call(std::span<const LuaValue>(in)));
}

}  // namespace Kelo
