/*
 * Starts one update on the shared controller and records what its events report. Settings()
 * publishes a Lua table in the config, Start() subscribes a fresh result, appends the files and
 * starts the update routine, and Wait() steps frames until a success or an error marks the result
 * as done. TearDown() then takes the shared state apart in an order that keeps the Lua environment
 * alive longest.
 */
#pragma once
// Runs of the download engine driven frame by frame, with the settings table as a real Lua table.
#include <memory>
#include <string>
#include <vector>

#include "core/RuntimeRef.h"
#include "core/VeskConfig.h"
#include "core/LuaAdapters.h"
#include "platform/lua/LuaEnv.h"
#include "tests/download/DownloadFixture.h"

namespace KeloTest {

struct RunResult {
    // Both outcomes set this, so a test that has waited must still check success. The two counters
    // reveal an event that fired more than once.
    bool done = false;
    bool success = false;
    int errors = 0;
    int successes = 0;
    std::string error;
    std::vector<std::pair<int32_t, int32_t>> progress;
};

class EngineRunTest : public DownloadTest {
protected:
    void TearDown() override {
        Kelo::VeskConfig::Instance().Clear();
        Kelo::RuntimeRef::ResetAll();
        Kelo::DynamicAsyncController::ResetProcessState();
        DownloadTest::TearDown();
        // The environment goes last because the config held a table made by it. The config and the
        // reference to it are cleared first.
        _lua.reset();
    }
    // `chunk` returns the "UpdateAsyncSettings" table, e.g. "return {numLimit = 3}".
    void Settings(const std::string& chunk) {
        // Created on first use and kept, so a second call in the same test replaces the table but
        // runs in the same environment.
        if (!_lua) _lua = std::make_shared<Engine::Lua::LuaEnv>();
        auto values = _lua->DoString(chunk, "settings");
        auto& config = Kelo::VeskConfig::Instance();
        // at(0) throws if the chunk returns nothing, which ends the test instead of running it
        // with no settings.
        config.Config.insert_or_assign("UpdateAsyncSettings", Kelo::ConfigValue(values.at(0)));
        Kelo::RuntimeRef::SetVeskConfig(&config);
    }
    static int64_t Total(const std::vector<Kelo::ResourceInfoPtr>& files) {
        int64_t t = 0;
        for (const auto& f : files) t += f->Size;
        return t;
    }
    std::shared_ptr<RunResult> Start(const std::vector<Kelo::ResourceInfoPtr>& files, const std::string& base,
                                     std::optional<std::vector<std::string>> lines, bool useLocalSize = false,
                                     int64_t total = -1) {
        // The handlers capture this pointer by value, so the result stays alive even when the test
        // has stopped waiting and a late event still arrives.
        auto r = std::make_shared<RunResult>();
        Kelo::DynamicAsyncController::ErrorEvent onError;
        onError.Add(Kelo::DynamicAsyncController::ErrorEvent::Handler([r](const std::string& m) {
            r->done = true;
            r->error = m;
            ++r->errors;
        }));
        Kelo::DynamicAsyncController::ProgressEvent onProgress;
        onProgress.Add(Kelo::DynamicAsyncController::ProgressEvent::Handler(
            [r](int32_t current, int32_t all) { r->progress.emplace_back(current, all); }));
        Kelo::DynamicAsyncController::SuccessEvent onSuccess;
        onSuccess.Add(Kelo::DynamicAsyncController::SuccessEvent::Handler([r] {
            r->done = true;
            r->success = true;
            ++r->successes;
        }));
        auto& engine = Kelo::DynamicAsyncController::Instance();
        // A negative total stands for the sum of the entry sizes. Zero and above are passed on as
        // given, so a test can announce a total that differs from the files.
        engine.Append(files, base, total < 0 ? Total(files) : total, onError, onProgress, onSuccess, useLocalSize);
        Engine::StartRoutine(engine, engine.StartUpdate(std::move(lines)));
        return r;
    }
    // Frames with a short real pause, bounded in real time.
    bool Wait(const std::shared_ptr<RunResult>& r, double seconds = 60) {
        // Returns false when the time runs out first, so callers have to assert the result before
        // they read the outcome.
        return UntilReal([&] { return r->done; }, seconds);
    }
    Kelo::DynamicAsyncController& Dac() { return Kelo::DynamicAsyncController::Instance(); }

private:
    std::shared_ptr<Engine::Lua::LuaEnv> _lua;
};

}  // namespace KeloTest
