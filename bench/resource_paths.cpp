// Asset path → bundle mapping per second over a realistic set of paths, and bundle open plus
// asset load through the resource manager. Fair references in the same run: lower-casing each
// path once, one hash lookup and the two result strings (what any mapping has to produce), and
// the bundle layer alone (open, load, close). Heap allocations per path are counted too.
#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <new>
#include <unordered_map>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "BenchReport.h"
#include "core/VeskConfig.h"
#include "platform/assets/AssetBundle.h"
#include "platform/assets/TextAsset.h"
#include "platform/engine/Application.h"
#include "platform/engine/GameObject.h"
#include "platform/engine/PlayerLoop.h"
#include "platform/engine/Time.h"
#include "platform/engine/WorkerPool.h"
#include "resources/paths/AssetInfo.h"
#include "resources/paths/PathUtil.h"
#include "resources/paths/ResourceConfig.h"
#include "resources/ResourceManager.h"
#include "tools/pack/Pack.h"

// Every heap allocation of this program is counted, so the mapping's allocations per path show.
std::atomic<uint64_t> gAllocations{0};

[[gnu::noinline]] void* operator new(size_t size) {
    gAllocations.fetch_add(1, std::memory_order_relaxed);
    if (void* p = std::malloc(size ? size : 1)) return p;
    throw std::bad_alloc();
}
[[gnu::noinline]] void operator delete(void* p) noexcept { std::free(p); }
[[gnu::noinline]] void operator delete(void* p, size_t) noexcept { std::free(p); }

namespace {

namespace fs = std::filesystem;
using Kelo::AssetInfo;
using Kelo::BundleNameMap;
using Kelo::PackingRulesData;

// ---- path mapping ----

PackingRulesData Rules() {
    PackingRulesData rules;
    rules.SingleFilePackingPaths = {"Assets/Game/UI/Atlas/Common.png"};
    rules.SingleFolderPackingPaths = {"Assets/Game/Fonts"};
    rules.SubFolderPackingPaths = {"Assets/Game/UI", "Assets/Game/Res/L10n"};
    rules.OnlyFilesPackingPaths = {"Assets/Game/Shaders"};
    rules.SubSubfolderPackingPaths = {"Assets/Game/Res/Role", "Assets/Game/Res/Monster"};
    rules.SubSubFilePackingPaths = {"Assets/Game/Effects"};
    return rules;
}

// What a game asks for: interface templates, role animations, effects, scripts, tables,
// localised texts, fonts and plain folders, as the loaders (normalised) and queries (as typed) pass them.
std::vector<std::string> Paths() {
    std::vector<std::string> paths;
    for (int i = 0; i < 60; ++i)
        for (int j = 0; j < 5; ++j)
            paths.push_back("Assets/Game/UI/Panel" + std::to_string(i) + "/Widget" + std::to_string(j) + ".prefab");
    for (int i = 0; i < 80; ++i) paths.push_back("Assets/Game/Res/Role/Hero" + std::to_string(i) + "/Idle/Idle.anim");
    for (int i = 0; i < 40; ++i) paths.push_back("Assets/Game/Res/Monster/Boss" + std::to_string(i) + "/Attack/Hit.anim");
    for (int i = 0; i < 100; ++i) paths.push_back("Assets/Game/Effects/Fire" + std::to_string(i) + ".mat");
    for (int i = 0; i < 150; ++i) paths.push_back("assets/toolgen/gamescripts/ui/view" + std::to_string(i) + ".bytes");
    for (int i = 0; i < 30; ++i) paths.push_back("assets/toolgen/corescripts/core" + std::to_string(i) + ".bytes");
    for (int i = 0; i < 120; ++i) paths.push_back("assets/game/config/cfg_table" + std::to_string(i) + ".bytes");
    for (const char* lang : {"en", "fr", "de", "ja"})
        for (int i = 0; i < 20; ++i) paths.push_back(std::string("assets/toolgen/l10n/") + lang + "/text" + std::to_string(i) + ".bytes");
    for (int i = 0; i < 10; ++i) paths.push_back("Assets/Game/Fonts/Main" + std::to_string(i) + ".ttf");
    for (int i = 0; i < 20; ++i) paths.push_back("Assets/Game/Shaders/Lit" + std::to_string(i) + ".shader");
    for (int i = 0; i < 50; ++i) paths.push_back("Assets/Game/Audio/Bgm/track" + std::to_string(i) + ".ogg");
    return paths;
}

struct Mapping {
    PackingRulesData rules = Rules();
    std::vector<std::string> paths = Paths();
    BundleNameMap map;
    // reference: lower-case folder → (logical bundle, stored bundle)
    struct Hash {
        using is_transparent = void;
        size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
    };
    std::unordered_map<std::string, std::string, Hash, std::equal_to<>> folders;

    Mapping() {
        std::mt19937 rng(7);
        auto hash = [&] {
            static const char* hex = "0123456789abcdef";
            std::string h;
            for (int i = 0; i < 32; ++i) h += hex[rng() % 16];
            return h;
        };
        for (const auto& p : paths) {
            auto mapped = AssetInfo::TryMap(p, &map, &rules);
            if (!mapped || map.ContainsKey(mapped->ab)) continue;
            std::string logical = mapped->ab;
            std::string stored = logical.substr(0, logical.size() - 5) + "_" + hash() + ".pack";
            map.Set(logical, stored);
        }
        for (const auto& p : paths) {
            std::string lower = Kelo::PathUtil::ToLowerAscii(p);
            auto mapped = AssetInfo::TryMap(p, &map, &rules);
            folders.emplace(std::string(Kelo::PathUtil::DirectoryPart(lower)), mapped ? mapped->ab : lower);
        }
    }
};

Mapping& TheMapping() {
    static Mapping m;
    return m;
}

double gReferenceAllocations = 0, gMappingAllocations = 0;

// What any mapping must do: lower-case the path once, one hash lookup, the two result strings.
void ReferenceLowerAndLookup(benchmark::State& state) {
    auto& m = TheMapping();
    uint64_t before = gAllocations.load();
    for (auto _ : state) {
        for (const auto& p : m.paths) {
            std::string lower = Kelo::PathUtil::ToLowerAscii(p);
            auto it = m.folders.find(Kelo::PathUtil::DirectoryPart(lower));
            std::optional<std::string> ab, asset;
            if (it != m.folders.end()) ab = it->second;
            asset = p;
            benchmark::DoNotOptimize(ab);
            benchmark::DoNotOptimize(asset);
        }
    }
    gReferenceAllocations = double(gAllocations.load() - before) / double(state.iterations() * m.paths.size());
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(m.paths.size()));
}
BENCHMARK(ReferenceLowerAndLookup);

// The loaders' mapping: normalise, then map with the name map and the rules.
void NormalizeAndMap(benchmark::State& state) {
    auto& m = TheMapping();
    uint64_t before = gAllocations.load();
    for (auto _ : state) {
        for (const auto& p : m.paths) {
            AssetInfo info(Kelo::ResourceManager::normalizeAssetPath(p), &m.map, &m.rules);
            benchmark::DoNotOptimize(info.ab());
        }
    }
    gMappingAllocations = double(gAllocations.load() - before) / double(state.iterations() * m.paths.size());
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(m.paths.size()));
}
BENCHMARK(NormalizeAndMap);

// The scripts' query, through a manager holding the same map and rules.
void ManagerAssetNameToAbName(benchmark::State& state) {
    auto& m = TheMapping();
    auto& rm = Kelo::ResourceManager::Instance();
    for (const auto& [logical, stored] : m.map.Entries()) rm.SetManifestValue(logical, stored);
    Kelo::ResourceManager::packingRules = std::make_shared<const PackingRulesData>(m.rules);
    for (auto _ : state) {
        for (const auto& p : m.paths) benchmark::DoNotOptimize(rm.AssetNameToAbName(p));
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(m.paths.size()));
    Kelo::ResourceManager::packingRules.reset();
    Kelo::ResourceManager::Release();
    Engine::Shutdown();
}
BENCHMARK(ManagerAssetNameToAbName);

// `resource_paths_bench --fixed=N map|reference`: one side's loop over every path, N times outside
// the benchmark library, for bench/instructions.sh (callgrind, the whole process for N rounds and
// for 0: the difference is the rounds' own work, the same on every run).
int RunFixed(int n, const std::string& which) {
    auto& m = TheMapping();
    if (which != "map" && which != "reference") {
        std::fprintf(stderr, "resource_paths_bench: --fixed=N takes map or reference, not '%s'\n", which.c_str());
        return 2;
    }
    for (int k = 0; k <= n; ++k) {  // one round first either way: the thread's scratch storage grows
        for (const auto& p : m.paths) {
            if (which == "map") {
                AssetInfo info(Kelo::ResourceManager::normalizeAssetPath(p), &m.map, &m.rules);
                benchmark::DoNotOptimize(info.ab());
            } else {
                std::string lower = Kelo::PathUtil::ToLowerAscii(p);
                auto it = m.folders.find(Kelo::PathUtil::DirectoryPart(lower));
                std::optional<std::string> ab, asset;
                if (it != m.folders.end()) ab = it->second;
                asset = p;
                benchmark::DoNotOptimize(ab);
                benchmark::DoNotOptimize(asset);
            }
        }
    }
    std::printf("%zu paths\n", m.paths.size());
    return 0;
}

// ---- bundle open plus asset load ----

constexpr const char* kScript = "Assets/Game/Core/main.txt";

// Packaged content built by the content builder: one bundle with a script and 100 tables.
class Content {
public:
    Content() {
        _dir = fs::temp_directory_path() / ("kelo-bench-rm-" + std::to_string(std::random_device{}()));
        std::string script;
        for (int i = 0; i < 2000; ++i) script += "local v" + std::to_string(i) + " = " + std::to_string(i * 7) + "\n";
        Write("Assets/Game/Core/main.txt", script);
        for (int i = 0; i < 100; ++i) Write("Assets/Game/Core/table" + std::to_string(i) + ".txt", std::string(512, char('a' + i % 26)));
        KeloPack::PackOptions options;
        options.source = _dir / "source";
        options.out = _dir / "package";
        options.version = "1.0.0";
        options.key = KELO_BUNDLE_KEY;
        options.security = "nothing-matches-this";
        options.quiet = true;
        std::ostringstream progress;
        auto report = KeloPack::Pack(options, progress);
        if (!report) throw std::runtime_error("kelo-pack: " + report.Error());
        for (const auto& b : report->bundles)
            if (b.logical == "game/core.pack") _bundle = (report->contentFolder / b.stored).string();
    }
    ~Content() {
        std::error_code ec;
        fs::remove_all(_dir, ec);
    }
    fs::path Package() const { return _dir / "package"; }
    const std::string& BundlePath() const { return _bundle; }

private:
    void Write(const std::string& rel, const std::string& text) {
        fs::create_directories((_dir / "source" / rel).parent_path());
        std::ofstream(_dir / "source" / rel, std::ios::binary) << text;
    }
    fs::path _dir;
    std::string _bundle;
};

Content& TheContent() {
    static Content c;
    return c;
}

// A manager over the bench content with its manifest loaded; frames run until it is.
Kelo::ResourceManager* BootManager(benchmark::State& state) {
    Engine::Application::SetStreamingAssetsPath(TheContent().Package().string());
    Kelo::VeskConfig::Instance().Config.insert_or_assign("SecurityAssetBundles",
                                                         Kelo::ConfigValue(Kelo::LuaValue(std::string("nothing-matches-this"))));
    auto& root = Engine::GameObject::Create("AppRoot");
    auto& rm = Kelo::ResourceManager::Instance();
    rm.Init(root);
    rm.StartRoutine(rm.LoadManifest());
    auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!rm.AllManifest() && std::chrono::steady_clock::now() < end) Engine::Frame();
    if (!rm.AllManifest()) {
        state.SkipWithError("the manifest did not load");
        return nullptr;
    }
    return &rm;
}

void ReferenceBundleLayer(benchmark::State& state) {
    const std::string& path = TheContent().BundlePath();
    for (auto _ : state) {
        auto bundle = Engine::AssetBundle::LoadFromFile(path);
        if (!bundle) return state.SkipWithError(bundle.Error().c_str());
        benchmark::DoNotOptimize((*bundle)->LoadAsset<Engine::TextAsset>("assets/game/core/main.txt"));
        (*bundle)->Unload(true);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(ReferenceBundleLayer);

void ManagerOpenAndLoadSync(benchmark::State& state) {
    Engine::Time::SetClock(std::make_shared<Engine::SteadyClock>());
    Kelo::ResourceManager* rm = BootManager(state);
    if (!rm) return;
    for (auto _ : state) {
        auto text = rm->Load<Engine::TextAsset>(kScript);
        if (!text) return state.SkipWithError("load failed");
        benchmark::DoNotOptimize(text);
        rm->UnloadAssetBundles(true);
    }
    state.SetItemsProcessed(state.iterations());
    Kelo::ResourceManager::Release();
    Engine::Shutdown();
}
BENCHMARK(ManagerOpenAndLoadSync);

}  // namespace

int main(int argc, char** argv) {
    // the manager logs each open and close; the numbers are what matters here
    Engine::Debug::SetConsoleEnabled(false);
    if (argc == 3 && std::strncmp(argv[1], "--fixed=", 8) == 0) return RunFixed(std::atoi(argv[1] + 8), argv[2]);
    int rc = KeloBench::Run(argc, argv,
                            {{"NormalizeAndMap", "ReferenceLowerAndLookup", 1.5},
                             {"ManagerOpenAndLoadSync", "ReferenceBundleLayer", 1.2}},
                            [] {
                                char text[128];
                                std::snprintf(text, sizeof text, "heap allocations per path: %.1f mapping, %.1f reference",
                                              gMappingAllocations, gReferenceAllocations);
                                return std::string(text);
                            });
    Engine::WorkerPool::Shutdown();
    return rc;
}
