#pragma once
// A clean engine per test: manual clock, fresh scenes, a temporary persistent data folder, and
// frame drivers that stop at a bound instead of hanging.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "platform/engine/Time.h"

namespace KeloTest {

class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::filesystem::path& path() const { return _path; }
    std::string str() const { return _path.string(); }
    std::filesystem::path operator/(const std::string& rel) const { return _path / rel; }

private:
    std::filesystem::path _path;
};

// Resets every engine registry (scenes, routines, time, application state).
void ResetEngine();

// Runs one frame after advancing the manual clock by `dt` seconds.
void Step(Engine::ManualClock& clock, double dt = 1.0 / 60);
// Runs frames (advancing `dt` each) until `done` holds or `maxFrames` pass; true when it held.
bool RunFramesUntil(Engine::ManualClock& clock, const std::function<bool()>& done, int maxFrames = 600, double dt = 1.0 / 60);
// The same for work that waits on real threads or sockets: sleeps `realSleepMs` between frames.
bool RunFramesUntilReal(Engine::ManualClock& clock, const std::function<bool()>& done, double maxRealSeconds = 10,
                        double dt = 1.0 / 60, int realSleepMs = 2);
void RunFrames(Engine::ManualClock& clock, int frames, double dt = 1.0 / 60);

class EngineTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;
    void Step(double dt = 1.0 / 60) { KeloTest::Step(*clock, dt); }
    void Frames(int n, double dt = 1.0 / 60) { RunFrames(*clock, n, dt); }
    bool Until(const std::function<bool()>& done, int maxFrames = 600, double dt = 1.0 / 60) {
        return RunFramesUntil(*clock, done, maxFrames, dt);
    }
    bool UntilReal(const std::function<bool()>& done, double maxRealSeconds = 10) {
        return RunFramesUntilReal(*clock, done, maxRealSeconds);
    }

    std::shared_ptr<Engine::ManualClock> clock;
    std::unique_ptr<TempDir> persistent;
};

}  // namespace KeloTest
