// Cost of the binding layer's call paths, each next to a hand-written lua_CFunction doing the same
// work in the same run: a bound member call and a property read from Lua, and a host-to-Lua call.
#include <benchmark/benchmark.h>

#include <cstring>
#include <memory>

#include "platform/lua/LuaBridge.h"

using namespace Engine::Lua;

namespace {

class Counter {
public:
    int64_t Add(int64_t x) { return _value += x; }
    int64_t Value() const { return _value; }

private:
    int64_t _value = 0;
};

constexpr int kCallsPerIteration = 1000;

// Hand-written reference: a userdata holding a pointer, a methods table as __index for calls,
// and an __index function that answers "Value" for the property read.
int RawAdd(lua_State* L) {
    auto* c = *static_cast<Counter**>(luaL_checkudata(L, 1, "RawCounter"));
    lua_pushinteger(L, c->Add(luaL_checkinteger(L, 2)));
    return 1;
}

int RawIndex(lua_State* L) {
    auto* c = *static_cast<Counter**>(luaL_checkudata(L, 1, "RawCounter"));
    const char* key = lua_tostring(L, 2);
    if (key && std::strcmp(key, "Value") == 0) {
        lua_pushinteger(L, c->Value());
        return 1;
    }
    lua_pushvalue(L, 2);
    lua_rawget(L, lua_upvalueindex(1));
    return 1;
}

struct World {
    World() {
        LuaBindings::Clear();
        env = std::make_unique<LuaEnv>();
        lua_State* L = env->State();
        LuaClass<Counter>(L, "Bench.Counter").Method("Add", &Counter::Add).Property("Value", &Counter::Value);
        env->SetGlobal("bound", bound);

        *static_cast<Counter**>(lua_newuserdata(L, sizeof(Counter*))) = &raw;
        luaL_newmetatable(L, "RawCounter");
        lua_newtable(L);
        lua_pushcfunction(L, RawAdd);
        lua_setfield(L, -2, "Add");
        lua_pushcclosure(L, RawIndex, 1);
        lua_setfield(L, -2, "__index");
        lua_setmetatable(L, -2);
        lua_setglobal(L, "raw");

        env->DoString(R"(
            function calls(obj, n) for i = 1, n do obj:Add(1) end end
            function reads(obj, n) local s = 0 for i = 1, n do s = s + obj.Value end return s end
            function add(a, b) return a + b end)");
        calls = *env->GetGlobal<LuaFunction>("calls");
        reads = *env->GetGlobal<LuaFunction>("reads");
        add = *env->GetGlobal<LuaFunction>("add");
    }
    std::shared_ptr<Counter> bound = std::make_shared<Counter>();
    Counter raw;
    std::unique_ptr<LuaEnv> env;
    LuaFunction calls, reads, add;
};

World& TheWorld() {
    static World w;
    return w;
}

void RunLoop(benchmark::State& state, const LuaFunction& loop, const char* global) {
    World& w = TheWorld();
    LuaTable g = w.env->Globals();
    LuaValue obj = g.Get<LuaValue>(global);
    for (auto _ : state) loop.Invoke(obj, kCallsPerIteration);
    state.SetItemsProcessed(state.iterations() * kCallsPerIteration);
}

void BM_MethodCall_Bound(benchmark::State& s) { RunLoop(s, TheWorld().calls, "bound"); }
void BM_MethodCall_HandWritten(benchmark::State& s) { RunLoop(s, TheWorld().calls, "raw"); }
void BM_PropertyRead_Bound(benchmark::State& s) { RunLoop(s, TheWorld().reads, "bound"); }
void BM_PropertyRead_HandWritten(benchmark::State& s) { RunLoop(s, TheWorld().reads, "raw"); }

void BM_HostToLua_Invoke(benchmark::State& state) {
    World& w = TheWorld();
    int64_t i = 0;
    for (auto _ : state) benchmark::DoNotOptimize(w.add.Invoke<int64_t>(++i, 2));
    state.SetItemsProcessed(state.iterations());
}

void BM_HostToLua_CallValues(benchmark::State& state) {
    World& w = TheWorld();
    int64_t i = 0;
    for (auto _ : state) benchmark::DoNotOptimize(w.add.Call({LuaValue(++i), LuaValue(2)}));
    state.SetItemsProcessed(state.iterations());
}

// Reference: the same call written against the C API directly.
void BM_HostToLua_HandWritten(benchmark::State& state) {
    World& w = TheWorld();
    lua_State* L = w.env->State();
    lua_getglobal(L, "add");
    int ref = luaL_ref(L, LUA_REGISTRYINDEX);
    int64_t i = 0;
    for (auto _ : state) {
        lua_rawgeti(L, LUA_REGISTRYINDEX, ref);
        lua_pushinteger(L, ++i);
        lua_pushinteger(L, 2);
        if (lua_pcall(L, 2, 1, 0) != LUA_OK) state.SkipWithError(lua_tostring(L, -1));
        benchmark::DoNotOptimize(lua_tointeger(L, -1));
        lua_pop(L, 1);
    }
    luaL_unref(L, LUA_REGISTRYINDEX, ref);
    state.SetItemsProcessed(state.iterations());
}

BENCHMARK(BM_MethodCall_Bound);
BENCHMARK(BM_MethodCall_HandWritten);
BENCHMARK(BM_PropertyRead_Bound);
BENCHMARK(BM_PropertyRead_HandWritten);
BENCHMARK(BM_HostToLua_Invoke);
BENCHMARK(BM_HostToLua_CallValues);
BENCHMARK(BM_HostToLua_HandWritten);

}  // namespace

BENCHMARK_MAIN();
