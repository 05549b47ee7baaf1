// kelo-host: sets the three folders, registers the scenes, builds the main scene and drives
// frames at a target rate until a frame count, a time or the application's own quit; then shuts
// the engine down so the root's tear-down runs.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <thread>

#include "apps/host/HostOptions.h"
#include "apps/host/HostScenes.h"
#include "platform/engine/Application.h"
#include "platform/engine/Debug.h"
#include "platform/engine/PlayerLoop.h"
#include "platform/engine/Time.h"
#include "platform/engine/WorkerPool.h"

namespace {
std::atomic<bool> g_stop{false};
void OnSignal(int) { g_stop = true; }

Engine::RuntimePlatform PlatformOf(const std::string& name) {
    if (name == "android") return Engine::RuntimePlatform::Android;
    if (name == "ios") return Engine::RuntimePlatform::IPhonePlayer;
    if (name == "macos") return Engine::RuntimePlatform::OSXPlayer;
    if (name == "windows") return Engine::RuntimePlatform::WindowsPlayer;
    return Engine::RuntimePlatform::LinuxPlayer;
}
}  // namespace

int main(int argc, char** argv) {
    KeloHost::HostOptions options;
    if (auto code = KeloHost::ParseOptions(argc, argv, options)) return *code;

    std::signal(SIGINT, OnSignal);
    std::signal(SIGTERM, OnSignal);
    using Engine::Application;
    Application::SetDataPath(options.dataPath);
    Application::SetStreamingAssetsPath(options.packagePath);
    Application::SetPersistentDataPath(options.persistentPath);
    Application::SetPlatform(PlatformOf(options.platform));
    Application::SetVersion(options.version);
    Application::SetOpenUrlsOnDesktop(options.openUrls);
    if (!options.language.empty()) Application::SetSystemLanguage(options.language);
    Engine::Time::SetClock(std::make_shared<Engine::SteadyClock>());

    if (auto code = KeloHost::PrepareHost(options)) return *code;
    KeloHost::RegisterScenes(options);
    Engine::Debug::Log("[Host] Package: " + options.packagePath + "  Persistent: " + options.persistentPath);

    using clock = std::chrono::steady_clock;
    auto start = clock::now();
    auto next = start;
    auto frameLength = options.fps > 0 ? std::chrono::duration_cast<clock::duration>(std::chrono::duration<double>(1.0 / options.fps))
                                       : clock::duration::zero();
    long frames = 0;
    while (!g_stop && !Application::isQuitRequested()) {
        if (options.frames && frames >= *options.frames) break;
        if (options.seconds && std::chrono::duration<double>(clock::now() - start).count() >= *options.seconds) break;
        if (std::find(options.lowMemoryFrames.begin(), options.lowMemoryFrames.end(), frames + 1) != options.lowMemoryFrames.end()) {
            Engine::Debug::Log("[Host] Low-memory notice before frame " + std::to_string(frames + 1));
            Application::NotifyLowMemory();
        }
        Engine::Frame();
        ++frames;
        if (frameLength > clock::duration::zero()) {
            next += frameLength;
            auto now = clock::now();
            if (next > now) std::this_thread::sleep_until(next);
            else next = now;  // behind: do not try to catch up with a burst
        }
    }
    Engine::Debug::Log("[Host] Stopping after " + std::to_string(frames) + " frames");
    Engine::Shutdown();
    Engine::WorkerPool::Shutdown();
    return KeloHost::ExitCode();
}
