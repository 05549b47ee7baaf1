// Cost of the binding layer's call paths, each next to a hand-written lua_CFunction doing the same
// work in the same run: a bound member call and a property read from Lua, and host-to-Lua calls.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "BenchReport.h"
#include "platform/lua/LuaBridge.h"

using namespace Engine::Lua;

namespace {

// The object behind both sides; its methods do next to nothing, so the measured time is mostly the
// call path.
class Counter {
public:
    int64_t Add(int64_t x) { return _value += x; }
    int64_t Value() const { return _value; }

private:
    int64_t _value = 0;
};

// The loop over these calls runs inside Lua, so the cost of entering Lua once is spread over 1,000
// accesses.
constexpr int kCallsPerIteration = 1000;

// Fair reference: the binding's shape written by hand. A userdata box with a tag and a class, an
// __index closure that looks the key up in a methods table and then in a getters table, and the
// binding's self check (type, size, tag, class) in every function; integers are read as the
// binding reads them (exact, or a float with an integer value).
struct RawBox {
    uint32_t magic;
    const void* cls;
    // Not owned: it points at World::raw, which has to outlive the Lua state.
    Counter* ptr;
};
constexpr uint32_t kRawMagic = 0x52415742u;
// Only its address is used, as the identity of the class; the value is never read.
const char kRawClass = 0;

// Type and size are checked before the memory is read as a RawBox, so a userdata of another size
// is never dereferenced. Returns null on a mismatch, and the callers turn that into a Lua error.
Counter* RawSelf(lua_State* L) {
    if (lua_type(L, 1) != LUA_TUSERDATA || lua_rawlen(L, 1) != sizeof(RawBox)) return nullptr;
    auto* b = static_cast<RawBox*>(lua_touserdata(L, 1));
    return b->magic == kRawMagic && b->cls == &kRawClass ? b->ptr : nullptr;
}

int RawAdd(lua_State* L) {
    Counter* c = RawSelf(L);
    if (!c) return luaL_error(L, "calling 'Counter.Add' on bad self");
    int ok = 0;
    // The type test comes first because lua_tointegerx would also convert a string such as "5".
    // For numbers, 2.0 is taken as 2, while 1.5 leaves ok at 0 and raises the error below.
    lua_Integer x = lua_type(L, 2) == LUA_TNUMBER ? lua_tointegerx(L, 2, &ok) : 0;
    if (!ok) return luaL_error(L, "bad argument #1 to 'Counter.Add'");
    lua_pushinteger(L, c->Add(x));
    return 1;
}

int RawValue(lua_State* L) {
    Counter* c = RawSelf(L);
    if (!c) return luaL_error(L, "attempt to read Counter.Value on bad self");
    lua_pushinteger(L, c->Value());
    return 1;
}

// (object, key): methods (upvalue 1), then getters (upvalue 2).
int RawIndex(lua_State* L) {
    // Fixes the stack at object and key, so a getter called from here finds the object at index 1.
    lua_settop(L, 2);
    lua_pushvalue(L, 2);
    if (lua_rawget(L, lua_upvalueindex(1)) != LUA_TNIL) return 1;
    lua_pop(L, 1);
    lua_pushvalue(L, 2);
    if (lua_rawget(L, lua_upvalueindex(2)) != LUA_TNIL) {
        // The getter is called directly as a C function in this same frame, without another Lua
        // call. Popping it first is fine: the plain function pointer does not depend on the stack
        // slot.
        lua_CFunction get = lua_tocfunction(L, -1);
        lua_pop(L, 1);
        return get(L);
    }
    // A key in neither table reads as nil, as with a plain Lua table.
    lua_pushnil(L);
    return 1;
}

// Message handler for lua_pcall: it runs before the stack unwinds, so the traceback still shows
// where the error arose. Level 1 leaves the handler itself out.
int RawTraceback(lua_State* L) {
    luaL_traceback(L, L, lua_tostring(L, 1), 1);
    return 1;
}

// One Lua state with both counters in it, as the globals "bound" and "raw", plus the three Lua
// functions the benchmarks call. Members are destroyed in reverse order: the function handles,
// then the environment, then the counters the Lua side refers to.
struct World {
    World() {
        LuaBindings::Clear();
        env = std::make_unique<LuaEnv>();
        lua_State* L = env->State();
        LuaClass<Counter>(L, "Bench.Counter").Method("Add", &Counter::Add).Property("Value", &Counter::Value);
        // `bound` already holds its counter here, because member initialisers run before the
        // constructor's body.
        env->SetGlobal("bound", bound);

        // The box stays at the bottom while its metatable is built above it; the last two calls
        // pop the metatable and the box, leaving the stack as it was.
        auto* box = static_cast<RawBox*>(lua_newuserdata(L, sizeof(RawBox)));
        *box = RawBox{kRawMagic, &kRawClass, &raw};
        lua_newtable(L);  // the metatable
        lua_newtable(L);  // methods
        lua_pushcfunction(L, RawAdd);
        lua_setfield(L, -2, "Add");
        lua_newtable(L);  // getters
        lua_pushcfunction(L, RawValue);
        lua_setfield(L, -2, "Value");
        // Takes the two tables off the stack as upvalues in the order pushed: methods first,
        // getters second, as RawIndex expects. The metatable is then on top again.
        lua_pushcclosure(L, RawIndex, 2);
        lua_setfield(L, -2, "__index");
        lua_setmetatable(L, -2);
        lua_setglobal(L, "raw");

        // Both objects run through the same `calls` and `reads`, so the Lua loop costs the same on
        // either side. `add` is also fetched by name in the hand-written host calls.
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

// Built on first use and shared by every benchmark, so the counters keep growing from one to the
// next.
World& TheWorld() {
    static World w;
    return w;
}

// Looks the object up before the timed loop, so only the Invoke is measured. Items are iterations
// times 1,000, which makes the rate one per access, not per Invoke.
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

// Fair reference for Invoke: the same call against the C API, with what Invoke has to do as well:
// room on the stack, a traceback handler, a checked integer result, the stack put back.
void BM_HostToLua_HandWritten(benchmark::State& state) {
    World& w = TheWorld();
    lua_State* L = w.env->State();
    lua_getglobal(L, "add");
    // luaL_ref pops the function and returns an integer key, so each round fetches it from the
    // registry without a lookup by name.
    int ref = luaL_ref(L, LUA_REGISTRYINDEX);
    int64_t i = 0;
    for (auto _ : state) {
        // Four slots are needed at the peak: the handler, the function and two arguments.
        if (!lua_checkstack(L, 5)) return state.SkipWithError("no stack");
        lua_pushcfunction(L, RawTraceback);
        // An absolute index, taken while the handler is on top; it stays valid as the function and
        // arguments are pushed above it.
        int handler = lua_gettop(L);
        lua_rawgeti(L, LUA_REGISTRYINDEX, ref);
        lua_pushinteger(L, ++i);
        lua_pushinteger(L, 2);
        if (lua_pcall(L, 2, 1, handler) != LUA_OK) return state.SkipWithError(lua_tostring(L, -1));
        if (!lua_isinteger(L, -1)) return state.SkipWithError("not an integer");
        benchmark::DoNotOptimize(lua_tointeger(L, -1));
        // Removes the result and the handler. Without it the stack would grow by two slots per
        // round.
        lua_pop(L, 2);
    }
    luaL_unref(L, LUA_REGISTRYINDEX, ref);
    state.SetItemsProcessed(state.iterations());
}

// Fair reference for Call: the arguments and the results as values, every result collected.
void BM_HostToLua_HandWrittenValues(benchmark::State& state) {
    World& w = TheWorld();
    lua_State* L = w.env->State();
    lua_getglobal(L, "add");
    int ref = luaL_ref(L, LUA_REGISTRYINDEX);
    int64_t i = 0;
    for (auto _ : state) {
        // Built inside the loop, because BM_HostToLua_CallValues builds its arguments there as
        // well.
        LuaValue args[] = {LuaValue(++i), LuaValue(2)};
        if (!lua_checkstack(L, 5)) return state.SkipWithError("no stack");
        lua_pushcfunction(L, RawTraceback);
        int handler = lua_gettop(L);
        lua_rawgeti(L, LUA_REGISTRYINDEX, ref);
        for (const auto& a : args) lua_pushinteger(L, *a.ToInteger());
        if (lua_pcall(L, 2, LUA_MULTRET, handler) != LUA_OK) return state.SkipWithError(lua_tostring(L, -1));
        std::vector<LuaValue> results;
        // With LUA_MULTRET the results are whatever lies above the handler; `add` returns one
        // value, so this runs once per call. A result that is not an integer becomes a default
        // LuaValue.
        for (int k = handler + 1, top = lua_gettop(L); k <= top; ++k)
            if (lua_isinteger(L, k)) results.emplace_back(int64_t(lua_tointeger(L, k)));
            else results.emplace_back();
        benchmark::DoNotOptimize(results);
        // Drops the handler and every result, however many there are: with the handler at index 1
        // the stack ends empty.
        lua_settop(L, handler - 1);
    }
    luaL_unref(L, LUA_REGISTRYINDEX, ref);
    state.SetItemsProcessed(state.iterations());
}

// main refers to these functions by name in strings, so a rename here has to be made there too.
BENCHMARK(BM_MethodCall_Bound);
BENCHMARK(BM_MethodCall_HandWritten);
BENCHMARK(BM_PropertyRead_Bound);
BENCHMARK(BM_PropertyRead_HandWritten);
BENCHMARK(BM_HostToLua_Invoke);
BENCHMARK(BM_HostToLua_CallValues);
BENCHMARK(BM_HostToLua_HandWritten);
BENCHMARK(BM_HostToLua_HandWrittenValues);

// A steady second measure on a shared machine: `lua_binding_bench --fixed=N` runs each loop N
// times outside the benchmark library, so an instruction counter (valgrind --tool=callgrind
// --toggle-collect='*Fixed_*') sees the same work on every run.
[[gnu::noinline]] void Fixed_MethodCall_Bound(int n) { for (int k = 0; k < n; ++k) TheWorld().calls.Invoke(TheWorld().env->Globals().Get<LuaValue>("bound"), kCallsPerIteration); }
// noinline keeps the function a symbol of its own, which the callgrind pattern needs. Unlike
// RunLoop, these four fetch the object again each round, but both sides of a pair do so, once per
// 1,000 accesses.
[[gnu::noinline]] void Fixed_MethodCall_HandWritten(int n) { for (int k = 0; k < n; ++k) TheWorld().calls.Invoke(TheWorld().env->Globals().Get<LuaValue>("raw"), kCallsPerIteration); }
[[gnu::noinline]] void Fixed_PropertyRead_Bound(int n) { for (int k = 0; k < n; ++k) TheWorld().reads.Invoke(TheWorld().env->Globals().Get<LuaValue>("bound"), kCallsPerIteration); }
[[gnu::noinline]] void Fixed_PropertyRead_HandWritten(int n) { for (int k = 0; k < n; ++k) TheWorld().reads.Invoke(TheWorld().env->Globals().Get<LuaValue>("raw"), kCallsPerIteration); }
[[gnu::noinline]] void Fixed_HostToLua_Invoke(int n) {
    const LuaFunction& add = TheWorld().add;
    for (int64_t i = 0; i < n; ++i) benchmark::DoNotOptimize(add.Invoke<int64_t>(i, 2));
}
[[gnu::noinline]] void Fixed_HostToLua_CallValues(int n) {
    const LuaFunction& add = TheWorld().add;
    for (int64_t i = 0; i < n; ++i) benchmark::DoNotOptimize(add.Call({LuaValue(i), LuaValue(2)}));
}
// Repeats the steps of BM_HostToLua_HandWritten; change both together, or the two measures stop
// describing the same work. A failed step ends the loop without a message.
[[gnu::noinline]] void Fixed_HostToLua_HandWritten(int n) {
    lua_State* L = TheWorld().env->State();
    lua_getglobal(L, "add");
    int ref = luaL_ref(L, LUA_REGISTRYINDEX);
    for (int64_t i = 0; i < n; ++i) {
        if (!lua_checkstack(L, 5)) return;
        lua_pushcfunction(L, RawTraceback);
        int handler = lua_gettop(L);
        lua_rawgeti(L, LUA_REGISTRYINDEX, ref);
        lua_pushinteger(L, i);
        lua_pushinteger(L, 2);
        if (lua_pcall(L, 2, 1, handler) != LUA_OK) return;
        if (!lua_isinteger(L, -1)) return;
        benchmark::DoNotOptimize(lua_tointeger(L, -1));
        lua_pop(L, 2);
    }
    luaL_unref(L, LUA_REGISTRYINDEX, ref);
}
// The counterpart of BM_HostToLua_HandWrittenValues, to be kept in step with it in the same way.
[[gnu::noinline]] void Fixed_HostToLua_HandWrittenValues(int n) {
    lua_State* L = TheWorld().env->State();
    lua_getglobal(L, "add");
    int ref = luaL_ref(L, LUA_REGISTRYINDEX);
    for (int64_t i = 0; i < n; ++i) {
        LuaValue args[] = {LuaValue(i), LuaValue(2)};
        if (!lua_checkstack(L, 5)) return;
        lua_pushcfunction(L, RawTraceback);
        int handler = lua_gettop(L);
        lua_rawgeti(L, LUA_REGISTRYINDEX, ref);
        for (const auto& a : args) lua_pushinteger(L, *a.ToInteger());
        if (lua_pcall(L, 2, LUA_MULTRET, handler) != LUA_OK) return;
        std::vector<LuaValue> results;
        for (int k = handler + 1, top = lua_gettop(L); k <= top; ++k)
            if (lua_isinteger(L, k)) results.emplace_back(int64_t(lua_tointeger(L, k)));
            else results.emplace_back();
        benchmark::DoNotOptimize(results);
        lua_settop(L, handler - 1);
    }
    luaL_unref(L, LUA_REGISTRYINDEX, ref);
}

int RunFixed(int n) {
    // Builds the world first, so its set-up is not counted inside the first Fixed_ function.
    TheWorld();
    Fixed_MethodCall_Bound(n);
    Fixed_MethodCall_HandWritten(n);
    Fixed_PropertyRead_Bound(n);
    Fixed_PropertyRead_HandWritten(n);
    // The loops above make 1,000 accesses per round, so the host calls are multiplied to match: n
    // = 50 gives 50,000 operations in each function. The product has to fit an int, which limits n
    // to 2,147,483.
    Fixed_HostToLua_Invoke(n * kCallsPerIteration);
    Fixed_HostToLua_CallValues(n * kCallsPerIteration);
    Fixed_HostToLua_HandWritten(n * kCallsPerIteration);
    Fixed_HostToLua_HandWrittenValues(n * kCallsPerIteration);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    // The prefix is 8 characters, so argv[1] + 8 is the number: "--fixed=200" runs 200 rounds.
    // Text that is not a number gives 0, and the loops do not run.
    if (argc == 2 && std::strncmp(argv[1], "--fixed=", 8) == 0) return RunFixed(std::atoi(argv[1] + 8));
    return KeloBench::Run(argc, argv,
                          {{"BM_MethodCall_Bound", "BM_MethodCall_HandWritten", 1.15},
                           {"BM_PropertyRead_Bound", "BM_PropertyRead_HandWritten", 1.15},
                           {"BM_HostToLua_Invoke", "BM_HostToLua_HandWritten", 1.1},
                           {"BM_HostToLua_CallValues", "BM_HostToLua_HandWrittenValues", 1.1}});
}
