// Bundle open plus one asset load, per second. The reference is libzip alone (open, read one
// entry, close): the difference is what the bundle layer costs on top of the archive.
#include <benchmark/benchmark.h>
#include <zip.h>

#include <filesystem>
#include <random>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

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
        Write(entries);
    }
    ~Fixture() {
        std::error_code ec;
        fs::remove_all(_dir, ec);
    }
    const std::string& path() const { return _path; }

private:
    static std::string Png(int w, int h) {
        std::vector<unsigned char> pixels(size_t(w) * size_t(h) * 4);
        for (size_t i = 0; i < pixels.size(); ++i) pixels[i] = static_cast<unsigned char>((i * 31) ^ (i >> 5));
        std::string png;
        auto append = [](void* ctx, void* data, int size) { static_cast<std::string*>(ctx)->append(static_cast<char*>(data), size_t(size)); };
        stbi_write_png_to_func(append, &png, w, h, 4, pixels.data(), w * 4);
        return png;
    }
    void Write(const std::vector<std::pair<std::string, std::string>>& entries) {
        int error = 0;
        zip_t* archive = zip_open(_path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
        if (!archive) throw std::runtime_error("cannot create " + _path);
        for (const auto& [name, content] : entries)
            zip_file_add(archive, name.c_str(), zip_source_buffer(archive, content.data(), content.size(), 0), 0);
        if (zip_close(archive) != 0) throw std::runtime_error("cannot write " + _path);
    }

    fs::path _dir;
    std::string _path;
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

void ReferenceLibzip(benchmark::State& state) {
    const std::string& path = TheFixture().path();
    std::vector<char> buffer(1 << 20);
    for (auto _ : state) {
        int error = 0;
        zip_t* archive = zip_open(path.c_str(), ZIP_RDONLY, &error);
        zip_file_t* file = zip_fopen(archive, kScript, 0);
        zip_int64_t n = zip_fread(file, buffer.data(), buffer.size());
        benchmark::DoNotOptimize(n);
        zip_fclose(file);
        zip_discard(archive);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(ReferenceLibzip);

void OpenLoadTextSync(benchmark::State& state) {
    const std::string& path = TheFixture().path();
    for (auto _ : state) {
        auto bundle = AssetBundle::LoadFromFile(path);
        if (!bundle) return state.SkipWithError(bundle.Error().c_str());
        auto text = (*bundle)->LoadAsset<Engine::TextAsset>("main.bytes");
        benchmark::DoNotOptimize(text);
        (*bundle)->Unload(true);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(OpenLoadTextSync);

void OpenLoadTextAsync(benchmark::State& state) {
    const std::string& path = TheFixture().path();
    for (auto _ : state) {
        auto open = AssetBundle::LoadFromFileAsync(path);
        Await(open);
        Engine::Ref<AssetBundle> bundle = open->Bundle();
        if (!bundle) return state.SkipWithError(open->Error().c_str());
        auto load = bundle->LoadAssetAsync<Engine::TextAsset>("main.bytes");
        Await(load);
        benchmark::DoNotOptimize(load->Asset());
        bundle->Unload(true);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(OpenLoadTextAsync);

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
BENCHMARK(OpenLoadTextureAsyncBatch)->Arg(8);

}  // namespace

BENCHMARK_MAIN();
