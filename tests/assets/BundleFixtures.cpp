/*
 * Builds the inputs of the bundle tests and controls when their asynchronous work runs. Generated
 * pixels become PNG bytes, which go as entry content into a zip that is opened from memory or
 * written under the fixture's directory. The two wait helpers poll the main-thread queue: one runs
 * its callbacks, the other only looks.
 */
#include "tests/assets/BundleFixtures.h"

#include <chrono>
#include <cstring>
#include <fstream>
#include <stdexcept>
#include <thread>

#include "platform/assets/AssetBundle.h"
#include "platform/assets/Resources.h"
#include "platform/engine/MainThreadQueue.h"
#include "platform/engine/WorkerPool.h"

#define STB_IMAGE_WRITE_STATIC
#define STB_IMAGE_WRITE_IMPLEMENTATION
#include "stb_image_write.h"

namespace KeloTest {

std::vector<std::byte> Bytes(std::string_view text) {
    std::vector<std::byte> out(text.size());
    std::memcpy(out.data(), text.data(), text.size());
    return out;
}

void WriteFile(const std::filesystem::path& path, const std::vector<std::byte>& bytes) {
    std::filesystem::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

std::vector<std::byte> ReadFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    // The extra parentheses keep this from being parsed as a function declaration.
    std::vector<char> chars((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::vector<std::byte> out(chars.size());
    std::memcpy(out.data(), chars.data(), chars.size());
    return out;
}

std::vector<uint8_t> TestPixels(int width, int height) {
    std::vector<uint8_t> pixels;
    // The casts wrap at 256: column 6 gives 240, column 7 gives 24.
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            pixels.insert(pixels.end(), {uint8_t(x * 40), uint8_t(y * 40), 200, 255});
    return pixels;
}

std::string MakePng(int width, int height) {
    auto pixels = TestPixels(width, height);
    std::string png;
    // A C callback cannot capture, so the target string travels through the context pointer.
    auto append = [](void* context, void* data, int size) { static_cast<std::string*>(context)->append(static_cast<char*>(data), size_t(size)); };
    if (!stbi_write_png_to_func(append, &png, width, height, 4, pixels.data(), width * 4))
        throw std::runtime_error("png write");
    return png;
}

bool DrainUntil(const std::function<bool()>& done, double seconds) {
    auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    for (;;) {
        // Drains before the first check, so the queue runs at least once.
        Engine::MainThreadQueue::Drain();
        if (done()) return true;
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

bool WaitForPosted(double seconds) {
    auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (Engine::MainThreadQueue::Pending() == 0) {
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

void BundleTest::TearDown() {
    // Let worker jobs finish and drop what they posted, so nothing completes in the next test.
    Engine::WorkerPool::Shutdown();
    Engine::MainThreadQueue::Clear();
    Engine::AssetBundle::UnloadAllAssetBundles(true);
    Engine::Resources::DestroyLooseAssets();
}

// The returned path lies inside the fixture's temporary directory.
std::filesystem::path BundleTest::Write(const std::string& file, const Entries& entries) {
    auto path = dir / file;
    WriteFile(path, MakeZip(entries));
    return path;
}

}  // namespace KeloTest
