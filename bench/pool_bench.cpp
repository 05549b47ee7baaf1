// What pooling saves: spawn + recycle through the pool manager against instantiate + destroy of
// the same 20-object template, each from C++ and from Lua through the real bindings. Both sides
// start from the same template asset and end with the instance out of the scene's way (recycled,
// resp. destroyed at once); the benchmarks of a pair run next to each other in one process.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <rapidjson/document.h>

#include "lua/bindings/HostBindings.h"
#include "platform/assets/DocumentAsset.h"
#include "platform/assets/TemplateInstantiator.h"
#include "platform/engine/GameObject.h"
#include "platform/engine/Time.h"
#include "platform/lua/LuaBridge.h"
#include "pool/PoolManager.h"

namespace {

constexpr int kPerIteration = 100;

// A root, three branches of four leaves and a tip each, and a tail: 20 objects.
std::string TemplateJson() {
    std::string leaves;
    for (int i = 0; i < 4; ++i) {
        if (i) leaves += ",";
        leaves += R"({"name": "Leaf)" + std::to_string(i) +
                  R"(", "components": [{"type": "Engine.Transform", "fields": {"localPosition": [1, 2, 3]}}]})";
    }
    std::string branches;
    for (int b = 0; b < 3; ++b) {
        if (b) branches += ",";
        branches += R"({"name": "Branch)" + std::to_string(b) + R"(", "components": [], "children": [)" + leaves +
                    R"(, {"name": "Tip", "components": []}]})";
    }
    branches += R"(, {"name": "Tail", "components": []})";
    return R"({"name": "Swarm", "active": true, "components": [], "children": [)" + branches + "]}";
}

struct World {
    World() {
        Engine::Time::SetClock(std::make_shared<Engine::SteadyClock>());
        rapidjson::Document doc;
        doc.Parse(TemplateJson().c_str());
        tmpl = std::make_unique<Engine::GameObjectTemplate>("Swarm", "assets/bench/swarm.prefab", std::move(doc));
        probe = &Engine::InstantiateTemplate(*tmpl);
        objects = 0;
        probe->Walk([this](Engine::GameObject&) { ++objects; });
        Engine::DestroyImmediate(probe);
        pool = &Kelo::PoolManager::Instance();

        Kelo::RegisterHostBindings();
        env = std::make_unique<Engine::Lua::LuaEnv>();
        Kelo::PrepareInterpreter(*env);
        env->SetGlobal("tmpl", static_cast<Engine::GameObjectTemplate*>(tmpl.get()));
        env->DoString(R"(
            function pooled(n) for i = 1, n do local go = tmpl:Spawn(); go:Recycle() end end
            function direct(n)
                local Object = Engine.Object
                for i = 1, n do local go = Object.Instantiate(tmpl); Object.DestroyImmediate(go) end
            end)");
        pooled = *env->GetGlobal<Engine::Lua::LuaFunction>("pooled");
        direct = *env->GetGlobal<Engine::Lua::LuaFunction>("direct");
    }
    std::unique_ptr<Engine::GameObjectTemplate> tmpl;
    Engine::GameObject* probe = nullptr;
    int objects = 0;
    Kelo::PoolManager* pool = nullptr;
    std::unique_ptr<Engine::Lua::LuaEnv> env;
    Engine::Lua::LuaFunction pooled, direct;
};

World& TheWorld() {
    static World w;
    return w;
}

// The work of each benchmark, kept out of line so an instruction counter can name it.
[[gnu::noinline]] void CppPooled(World& w, int n) {
    for (int i = 0; i < n; ++i) {
        Engine::GameObject* go = w.pool->Spawn(w.tmpl.get(), nullptr);
        w.pool->Recycle(go, false);
    }
}

[[gnu::noinline]] void CppDirect(World& w, int n) {
    for (int i = 0; i < n; ++i) Engine::DestroyImmediate(&Engine::InstantiateTemplate(*w.tmpl));
}

[[gnu::noinline]] void LuaPooled(World& w, int n) { w.pooled.Invoke(n); }
[[gnu::noinline]] void LuaDirect(World& w, int n) { w.direct.Invoke(n); }

[[gnu::noinline]] void SwitchOnOff(Engine::GameObject& go, int n) {
    for (int i = 0; i < n; ++i) {
        go.SetActive(false);
        go.SetActive(true);
    }
}

void BM_Cpp_PooledSpawnRecycle(benchmark::State& state) {
    World& w = TheWorld();
    for (auto _ : state) CppPooled(w, kPerIteration);
    state.SetItemsProcessed(state.iterations() * kPerIteration);
    state.counters["objects"] = w.objects;
}

void BM_Cpp_InstantiateDestroy(benchmark::State& state) {
    World& w = TheWorld();
    for (auto _ : state) CppDirect(w, kPerIteration);
    state.SetItemsProcessed(state.iterations() * kPerIteration);
    state.counters["objects"] = w.objects;
}

void BM_Lua_PooledSpawnRecycle(benchmark::State& state) {
    World& w = TheWorld();
    for (auto _ : state) LuaPooled(w, kPerIteration);
    state.SetItemsProcessed(state.iterations() * kPerIteration);
}

void BM_Lua_InstantiateDestroy(benchmark::State& state) {
    World& w = TheWorld();
    for (auto _ : state) LuaDirect(w, kPerIteration);
    state.SetItemsProcessed(state.iterations() * kPerIteration);
}

// Not a pair: the engine's part of every spawn and recycle, switching the 20 objects on and off.
void BM_Cpp_SwitchOnOffOnly(benchmark::State& state) {
    World& w = TheWorld();
    Engine::GameObject& go = Engine::InstantiateTemplate(*w.tmpl);
    for (auto _ : state) SwitchOnOff(go, kPerIteration);
    state.SetItemsProcessed(state.iterations() * kPerIteration);
    Engine::DestroyImmediate(&go);
}

// --cycles=N: each body once to warm up (the pool is made), then N cycles of each in a
// Measure* function, for an instruction counter (valgrind --tool=callgrind) to read per body.
[[gnu::noinline]] void MeasureCppPooled(World& w, int n) { CppPooled(w, n); }
[[gnu::noinline]] void MeasureCppDirect(World& w, int n) { CppDirect(w, n); }
[[gnu::noinline]] void MeasureLuaPooled(World& w, int n) { LuaPooled(w, n); }
[[gnu::noinline]] void MeasureLuaDirect(World& w, int n) { LuaDirect(w, n); }
[[gnu::noinline]] void MeasureSwitchOnOff(Engine::GameObject& go, int n) { SwitchOnOff(go, n); }

void CountCycles(int n) {
    World& w = TheWorld();
    Engine::GameObject& go = Engine::InstantiateTemplate(*w.tmpl);
    CppPooled(w, 2);
    CppDirect(w, 2);
    LuaPooled(w, 2);
    LuaDirect(w, 2);
    SwitchOnOff(go, 2);
    MeasureCppPooled(w, n);
    MeasureCppDirect(w, n);
    MeasureLuaPooled(w, n);
    MeasureLuaDirect(w, n);
    MeasureSwitchOnOff(go, n);
    Engine::DestroyImmediate(&go);
    std::printf("ran %d cycles of each body (%d objects per instance)\n", n, w.objects);
}

BENCHMARK(BM_Cpp_PooledSpawnRecycle);
BENCHMARK(BM_Cpp_InstantiateDestroy);
BENCHMARK(BM_Lua_PooledSpawnRecycle);
BENCHMARK(BM_Lua_InstantiateDestroy);
BENCHMARK(BM_Cpp_SwitchOnOffOnly);

// The console report, plus each run's rate kept for the summary line.
class RateReporter final : public benchmark::ConsoleReporter {
public:
    std::map<std::string, double> rates;
    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        // the median of the repetitions when there are any, else the single run
        for (const auto& run : runs) {
            auto it = run.counters.find("items_per_second");
            if (it == run.counters.end()) continue;
            const bool median = run.run_type == Run::RT_Aggregate && run.aggregate_name == "median";
            if (median || run.run_type == Run::RT_Iteration) rates[run.run_name.function_name] = it->second;
        }
    }
};

}  // namespace

int main(int argc, char** argv) {
    for (int i = 1; i < argc; ++i)
        if (std::string_view arg = argv[i]; arg.starts_with("--cycles=")) {
            const int n = std::atoi(argv[i] + 9);
            if (n <= 0) {
                std::fprintf(stderr, "pool_bench: --cycles wants a positive count, got '%s'\n", argv[i] + 9);
                return 1;
            }
            CountCycles(n);
            return 0;
        }
    // The pairs run interleaved and repeated, so a busy machine slows both sides alike; flags
    // given on the command line come later and win.
    std::vector<char*> args{argv[0]};
    std::string reps = "--benchmark_repetitions=5", interleave = "--benchmark_enable_random_interleaving=true",
                aggregates = "--benchmark_report_aggregates_only=true";
    args.insert(args.end(), {reps.data(), interleave.data(), aggregates.data()});
    args.insert(args.end(), argv + 1, argv + argc);
    argc = static_cast<int>(args.size());
    argv = args.data();
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    RateReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    auto rate = [&](const char* name) {
        auto it = reporter.rates.find(name);
        return it == reporter.rates.end() ? 0.0 : it->second;
    };
    const double cppPool = rate("BM_Cpp_PooledSpawnRecycle"), cppDirect = rate("BM_Cpp_InstantiateDestroy");
    const double luaPool = rate("BM_Lua_PooledSpawnRecycle"), luaDirect = rate("BM_Lua_InstantiateDestroy");
    std::printf("C++: pooled %.0f/s, instantiate+destroy %.0f/s, ratio %.1fx; Lua: pooled %.0f/s, instantiate+destroy %.0f/s, ratio %.1fx\n",
                cppPool, cppDirect, cppDirect > 0 ? cppPool / cppDirect : 0.0, luaPool, luaDirect,
                luaDirect > 0 ? luaPool / luaDirect : 0.0);
    return 0;
}
