#pragma once
// Frame driving and file fixtures for the web request tests, which run without the player loop.
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>

#include "platform/engine/FrameHooks.h"
#include "platform/engine/MainThreadQueue.h"
#include "tests/support/EngineFixture.h"

namespace KeloTest {

// The part of a frame web requests depend on: the EarlyUpdate hooks and the main-thread queue.
inline void NetFrame() {
    Engine::FrameHooks::Run(Engine::FrameStage::EarlyUpdate);
    Engine::MainThreadQueue::Drain();
}

// Runs frames until `done` holds or the frame budget is spent; the short real sleep only gives
// the sockets time to move.
inline bool RunNetFramesUntil(const std::function<bool()>& done, int maxFrames = 5000) {
    for (int i = 0; i < maxFrames; ++i) {
        if (done()) return true;
        NetFrame();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return done();
}

inline std::filesystem::path WriteFile(const TempDir& dir, const std::string& relative, const std::string& bytes) {
    auto file = dir / relative;
    std::filesystem::create_directories(file.parent_path());
    std::ofstream(file, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    return file;
}

inline std::string FileUrl(const TempDir& dir, const std::string& relative) { return "file://" + (dir / relative).string(); }

}  // namespace KeloTest
