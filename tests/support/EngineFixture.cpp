/*
 * Puts the engine's global state back to a known start around each test and drives frames by hand.
 * SetUp resets, then installs a manual clock and a new folder; the frame drivers all go through
 * Step, which advances that clock before running the frame. TearDown resets before it swaps the
 * clock and deletes the folder.
 */
#include "tests/support/EngineFixture.h"

#include <chrono>
#include <random>
#include <thread>

#include "platform/engine/Application.h"
#include "platform/engine/MainThreadQueue.h"
#include "platform/engine/PlayerLoop.h"
#include "platform/engine/Preferences.h"
#include "platform/engine/Scene.h"

namespace KeloTest {

namespace fs = std::filesystem;

// create_directory returns false for a name already present, so the loop draws another. The folder
// kept is one this object made, which the recursive delete in the destructor relies on.
TempDir::TempDir() {
    std::random_device rd;
    for (int i = 0; i < 100; ++i) {
        auto p = fs::temp_directory_path() / ("kelo-test-" + std::to_string(rd()));
        std::error_code ec;
        if (fs::create_directory(p, ec)) {
            _path = p;
            return;
        }
    }
    throw std::runtime_error("can't create a temporary folder");
}

TempDir::~TempDir() {
    std::error_code ec;
    fs::remove_all(_path, ec);
}

void ResetEngine() {
    Engine::Shutdown();
    Engine::SceneManager::Reset(false);
    Engine::MainThreadQueue::Clear();
    Engine::Application::Reset();
    Engine::Preferences::Reload();
}

void Step(Engine::ManualClock& clock, double dt) {
    clock.Advance(dt);
    Engine::Frame();
}

void RunFrames(Engine::ManualClock& clock, int frames, double dt) {
    for (int i = 0; i < frames; ++i) Step(clock, dt);
}

// `done` is checked before each frame and once after the last, so a condition met by the final
// frame counts, and with `maxFrames` 0 it is still asked once.
bool RunFramesUntil(Engine::ManualClock& clock, const std::function<bool()>& done, int maxFrames, double dt) {
    for (int i = 0; i < maxFrames; ++i) {
        if (done()) return true;
        Step(clock, dt);
    }
    return done();
}

bool RunFramesUntilReal(Engine::ManualClock& clock, const std::function<bool()>& done, double maxRealSeconds, double dt,
                        int realSleepMs) {
    auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(maxRealSeconds);
    while (std::chrono::steady_clock::now() < end) {
        if (done()) return true;
        Step(clock, dt);
        std::this_thread::sleep_for(std::chrono::milliseconds(realSleepMs));
    }
    return done();
}

void EngineTest::SetUp() {
    ResetEngine();
    clock = std::make_shared<Engine::ManualClock>();
    Engine::Time::SetClock(clock);
    persistent = std::make_unique<TempDir>();
    Engine::Application::SetPersistentDataPath(persistent->str());
    // ResetEngine reloaded before the new path was set, so this second reload must follow it.
    Engine::Preferences::Reload();
}

void EngineTest::TearDown() {
    ResetEngine();
    Engine::Time::SetClock(std::make_shared<Engine::SteadyClock>());
    persistent.reset();
}

}  // namespace KeloTest
