// Bundle open plus the load of every entry, synchronous and asynchronous, against libzip alone
// doing the same reads on the same file in the same process environment (fair references, run
// interleaved): the difference is what the bundle layer costs on top of the archive. Also the
// heap each open bundle holds, with 20 and with 2,000 bundles open.
#include <benchmark/benchmark.h>
#include <zip.h>

#include <malloc.h>

#include <atomic>
#include <filesystem>
#include <mutex>
#include <random>
#include <stdexcept>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "BenchReport.h"
#include "platform/assets/AssetBundle.h"
#include "platform/assets/TextAsset.h"
#include "platform/assets/Texture2D.h"
#include "platform/engine/MainThreadQueue.h"
#include "platform/engine/WorkerPool.h"

#define STB_IMAGE_WRITE_STATIC
#define STB_IMAGE_WRITE_IMPLEMENTATION
#include "stb_image_write.h"

namespace {

namespace fs = std::filesystem;
using Engine::AssetBundle;

constexpr const char* kScript = "assets/game/core/main.bytes";
constexpr const char* kPicture = "assets/game/ui/atlas.png";

// A bundle like the content builder's: a script, a picture and filler entries to index.
class Fixture {
public:
    Fixture() {
        _dir = fs::temp_directory_path() / ("kelo-bench-" + std::to_string(std::random_device{}()));
        fs::create_directories(_dir);
        _path = (_dir / "game_core_0123.pack").string();
        std::vector<std::pair<std::string, std::string>> entries;
        std::string script;
        for (int i = 0; i < 2000; ++i) script += "local v" + std::to_string(i) + " = " + std::to_string(i * 7) + "\n";
        entries.emplace_back(kScript, script);
        entries.emplace_back(kPicture, Png(64, 64));
        for (int i = 0; i < 100; ++i)
            entries.emplace_back("assets/game/config/cfg_" + std::to_string(i) + ".bytes", std::string(512, char('a' + i % 26)));
        Write(_path, entries);
        // Text only: loading an entry is reading it, as the reference does.
        _textPath = (_dir / "game_config_4567.pack").string();
        std::vector<std::pair<std::string, std::string>> texts;
        texts.emplace_back(kScript, script);
        for (int i = 0; i < 100; ++i) {
            texts.emplace_back("assets/game/config/cfg_" + std::to_string(i) + ".bytes", std::string(512, char('a' + i % 26)));
            _textNames.push_back("assets/game/config/cfg_" + std::to_string(i) + ".bytes");
        }
        _textNames.push_back(kScript);
        Write(_textPath, texts);
        // Small bundles for the memory figure.
        std::vector<std::pair<std::string, std::string>> small;
        for (int i = 0; i < 10; ++i) small.emplace_back("assets/game/ui/w" + std::to_string(i) + ".bytes", std::string(64, 'x'));
        _smallPath = (_dir / "small.pack").string();
        Write(_smallPath, small);
    }
    ~Fixture() {
        std::error_code ec;
        fs::remove_all(_dir, ec);
    }
    const std::string& path() const { return _path; }
    const std::string& textPath() const { return _textPath; }
    const std::vector<std::string>& textNames() const { return _textNames; }
    const std::string& smallPath() const { return _smallPath; }
    fs::path dir() const { return _dir; }

private:
    static std::string Png(int w, int h) {
        std::vector<unsigned char> pixels(size_t(w) * size_t(h) * 4);
        for (size_t i = 0; i < pixels.size(); ++i) pixels[i] = static_cast<unsigned char>((i * 31) ^ (i >> 5));
        std::string png;
        auto append = [](void* ctx, void* data, int size) { static_cast<std::string*>(ctx)->append(static_cast<char*>(data), size_t(size)); };
        stbi_write_png_to_func(append, &png, w, h, 4, pixels.data(), w * 4);
        return png;
    }
    static void Write(const std::string& path, const std::vector<std::pair<std::string, std::string>>& entries) {
        int error = 0;
        zip_t* archive = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
        if (!archive) throw std::runtime_error("cannot create " + path);
        for (const auto& [name, content] : entries)
            zip_file_add(archive, name.c_str(), zip_source_buffer(archive, content.data(), content.size(), 0), 0);
        if (zip_close(archive) != 0) throw std::runtime_error("cannot write " + path);
    }

    fs::path _dir;
    std::string _path, _textPath, _smallPath;
    std::vector<std::string> _textNames;
};

Fixture& TheFixture() {
    static Fixture fixture;
    return fixture;
}

// The main thread's side of an asynchronous wait: drain until done, yielding to the workers.
template <class Op>
void Await(const Op& op) {
    while (!op->IsDone()) {
        Engine::MainThreadQueue::Drain();
        if (!op->IsDone()) std::this_thread::yield();
    }
}

// ---- open plus every entry ----

// libzip alone: open, then every file entry by index read to its end (where libzip checks the
// CRC) into a buffer of the entry's size, then close.
struct RawArchive {
    zip_t* zip = nullptr;
    std::mutex mutex;  // libzip handles are not shared across threads
};

bool RawOpen(RawArchive& a, const std::string& path) {
    int error = 0;
    a.zip = zip_open(path.c_str(), ZIP_RDONLY, &error);
    return a.zip != nullptr;
}

bool RawRead(RawArchive& a, zip_uint64_t index, std::vector<char>& out) {
    std::lock_guard lock(a.mutex);
    zip_stat_t st;
    zip_stat_init(&st);
    if (zip_stat_index(a.zip, index, 0, &st) != 0) return false;
    if (st.name[0] == 0 || st.name[std::strlen(st.name) - 1] == '/') return true;
    out.resize(size_t(st.size));
    zip_file_t* file = zip_fopen_index(a.zip, index, 0);
    if (!file) return false;
    zip_int64_t n = zip_fread(file, out.data(), out.size());
    char extra;
    bool ok = n == zip_int64_t(out.size()) && zip_fread(file, &extra, 1) == 0;
    return zip_fclose(file) == 0 && ok;
}

// One round of each path; an empty answer is success, otherwise what failed.
std::string RawSyncOnce() {
    static std::vector<char> buffer;
    RawArchive a;
    if (!RawOpen(a, TheFixture().textPath())) return "zip_open failed";
    zip_int64_t count = zip_get_num_entries(a.zip, 0);
    for (zip_int64_t i = 0; i < count; ++i)
        if (!RawRead(a, zip_uint64_t(i), buffer)) return "read failed";
    zip_discard(a.zip);
    return {};
}

std::string BundleSyncOnce() {
    auto bundle = AssetBundle::LoadFromFile(TheFixture().textPath());
    if (!bundle) return bundle.Error();
    for (const auto& name : TheFixture().textNames()) {
        auto text = (*bundle)->LoadAsset<Engine::TextAsset>(name);
        if (!text) return text.Error();
        benchmark::DoNotOptimize(text);
    }
    (*bundle)->Unload(true);
    return {};
}

template <std::string (*Once)()>
void Rounds(benchmark::State& state) {
    for (auto _ : state)
        if (auto error = Once(); !error.empty()) return state.SkipWithError(error.c_str());
    state.SetItemsProcessed(state.iterations());
}

void ReferenceLibzipSync(benchmark::State& state) { Rounds<RawSyncOnce>(state); }
BENCHMARK(ReferenceLibzipSync);

void OpenLoadAllSync(benchmark::State& state) { Rounds<BundleSyncOnce>(state); }
BENCHMARK(OpenLoadAllSync);

// The asynchronous shape, by hand: the open on a worker, then each entry read on a worker, every
// step answered through the main thread's queue.
std::string RawAsyncOnce() {
    const std::string& path = TheFixture().textPath();
    {
        auto a = std::make_shared<RawArchive>();
        std::atomic<int> opened{0};
        Engine::WorkerPool::Run([&, a] {
            bool ok = RawOpen(*a, path);
            Engine::MainThreadQueue::Post([&, ok] { opened = ok ? 1 : -1; });
        });
        while (!opened) {
            Engine::MainThreadQueue::Drain();
            if (!opened) std::this_thread::yield();
        }
        if (opened < 0) return "zip_open failed";
        zip_int64_t count = zip_get_num_entries(a->zip, 0);
        std::atomic<zip_int64_t> done{0}, failed{0};
        for (zip_int64_t i = 0; i < count; ++i) {
            Engine::WorkerPool::Run([&, a, i] {
                auto bytes = std::make_shared<std::vector<char>>();
                bool ok = RawRead(*a, zip_uint64_t(i), *bytes);
                Engine::MainThreadQueue::Post([&, bytes, ok] {
                    if (!ok) ++failed;
                    benchmark::DoNotOptimize(bytes->data());
                    ++done;
                });
            });
        }
        while (done < count) {
            Engine::MainThreadQueue::Drain();
            if (done < count) std::this_thread::yield();
        }
        if (failed) return "read failed";
        zip_discard(a->zip);
    }
    return {};
}

std::string BundleAsyncOnce() {
    const auto& names = TheFixture().textNames();
    auto open = AssetBundle::LoadFromFileAsync(TheFixture().textPath());
    Await(open);
    Engine::Ref<AssetBundle> bundle = open->Bundle();
    if (!bundle) return open->Error();
    std::vector<std::shared_ptr<Engine::AssetBundleRequest>> loads;
    loads.reserve(names.size());
    for (const auto& name : names) loads.push_back(bundle->LoadAssetAsync<Engine::TextAsset>(name));
    for (auto& load : loads) {
        Await(load);
        if (!load->Asset()) return load->Error();
    }
    bundle->Unload(true);
    return {};
}

void ReferenceLibzipAsync(benchmark::State& state) { Rounds<RawAsyncOnce>(state); }
BENCHMARK(ReferenceLibzipAsync)->UseRealTime();

void OpenLoadAllAsync(benchmark::State& state) { Rounds<BundleAsyncOnce>(state); }
BENCHMARK(OpenLoadAllAsync)->UseRealTime();

// Decoding dominates here: a 64x64 PNG per load.
void OpenLoadTextureSync(benchmark::State& state) {
    const std::string& path = TheFixture().path();
    for (auto _ : state) {
        auto bundle = AssetBundle::LoadFromFile(path);
        if (!bundle) return state.SkipWithError(bundle.Error().c_str());
        auto texture = (*bundle)->LoadAsset<Engine::Texture2D>("atlas.png");
        benchmark::DoNotOptimize(texture);
        (*bundle)->Unload(true);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(OpenLoadTextureSync);

// Many bundles in flight at once, as a scene load asks for them: throughput, not latency.
void OpenLoadTextureAsyncBatch(benchmark::State& state) {
    const int batch = int(state.range(0));
    std::vector<std::string> paths;
    const std::string& source = TheFixture().path();
    for (int i = 0; i < batch; ++i) {
        auto copy = fs::path(source).parent_path() / ("copy_" + std::to_string(i) + ".pack");
        fs::copy_file(source, copy, fs::copy_options::overwrite_existing);
        paths.push_back(copy.string());
    }
    for (auto _ : state) {
        std::vector<std::shared_ptr<Engine::AssetBundleCreateRequest>> opens;
        for (auto& p : paths) opens.push_back(AssetBundle::LoadFromFileAsync(p));
        std::vector<std::shared_ptr<Engine::AssetBundleRequest>> loads;
        for (auto& open : opens) {
            Await(open);
            if (!open->Bundle()) return state.SkipWithError(open->Error().c_str());
            loads.push_back(open->Bundle()->LoadAssetAsync<Engine::Texture2D>("atlas.png"));
        }
        for (auto& load : loads) Await(load);
        AssetBundle::UnloadAllAssetBundles(true);
    }
    state.SetItemsProcessed(state.iterations() * batch);
}
BENCHMARK(OpenLoadTextureAsyncBatch)->Arg(8)->UseRealTime();

// ---- memory ----

size_t HeapInUse() {
    struct mallinfo2 info = mallinfo2();
    return info.uordblks + info.hblkhd;
}

// Heap per open bundle with `count` small bundles open at once.
double BytesPerBundle(int count) {
    std::vector<std::string> paths;
    fs::path folder = TheFixture().dir() / ("many_" + std::to_string(count));
    fs::create_directories(folder);
    for (int i = 0; i < count; ++i) {
        paths.push_back((folder / ("b" + std::to_string(i) + ".pack")).string());
        fs::copy_file(TheFixture().smallPath(), paths.back(), fs::copy_options::overwrite_existing);
    }
    size_t before = HeapInUse();
    for (const auto& p : paths)
        if (!AssetBundle::LoadFromFile(p)) return -1;
    size_t after = HeapInUse();
    AssetBundle::UnloadAllAssetBundles(true);
    std::error_code ec;
    fs::remove_all(folder, ec);
    return double(after - before) / count;
}

// A steady second measure on a shared machine: `bundle_load_bench --fixed=N <round>` runs one
// round kind N times outside the benchmark library, and bench/instructions.sh counts the whole
// process's instructions under callgrind for N and for 0 rounds: the difference is the rounds'
// own work, the workers' included, the same on every run.
struct FixedRound {
    const char* name;
    std::string (*once)();
};
constexpr FixedRound kFixedRounds[] = {
    {"sync", BundleSyncOnce}, {"raw-sync", RawSyncOnce}, {"async", BundleAsyncOnce}, {"raw-async", RawAsyncOnce}};

int RunFixed(int n, const std::string& which) {
    for (const auto& round : kFixedRounds) {
        if (which != round.name) continue;
        // one round first either way: first-use allocations and the workers' start are set-up
        for (int k = 0; k <= n; ++k) {
            if (auto error = round.once(); !error.empty()) {
                std::fprintf(stderr, "bundle_load_bench: %s round %d failed: %s\n", round.name, k, error.c_str());
                return 1;
            }
        }
        Engine::WorkerPool::Shutdown();
        return 0;
    }
    std::fprintf(stderr, "bundle_load_bench: --fixed=N takes one of sync, raw-sync, async, raw-async, not '%s'\n",
                 which.c_str());
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    // Both sides run in the environment the bundle layer leaves after its first open.
    if (auto warm = AssetBundle::LoadFromFile(TheFixture().textPath())) (*warm)->Unload(true);
    if (argc == 3 && std::strncmp(argv[1], "--fixed=", 8) == 0) return RunFixed(std::atoi(argv[1] + 8), argv[2]);
    int rc = KeloBench::Run(argc, argv,
                            {{"OpenLoadAllSync", "ReferenceLibzipSync", 1.2}, {"OpenLoadAllAsync", "ReferenceLibzipAsync", 1.2}},
                            [] {
                                double few = BytesPerBundle(20), many = BytesPerBundle(2000);
                                char text[128];
                                std::snprintf(text, sizeof text, "heap per open bundle: %.0f B with 20 open, %.0f B with 2000 open",
                                              few, many);
                                return std::string(text);
                            });
    Engine::WorkerPool::Shutdown();
    return rc;
}
