// kelo-host: sets the three folders, registers the scenes, builds the main scene and drives
// frames at a target rate until a frame count, a time or the application's own quit; then shuts
// the engine down so the root's tear-down runs.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <map>
#include <thread>

#include "apps/host/ConfigOverrides.h"
#include "apps/host/HostOptions.h"
#include "apps/host/HostScenes.h"
#include "apps/host/HostWindow.h"
#include "platform/ui/NativeDialog.h"
#include "platform/engine/MainThreadQueue.h"
#include "apps/host/Screenshot.h"
#include "core/VeskConfig.h"
#include "lua/LuaManager.h"
#include "update/model/ListSignature.h"
#include "log/DebugOptions.h"
#include "lua/DebugConsole.h"
#include "platform/engine/Application.h"
#include "platform/engine/Debug.h"
#include "platform/engine/PlayerLoop.h"
#include "platform/engine/Scene.h"
#include "platform/engine/Time.h"
#include "platform/engine/WorkerPool.h"
#include "platform/net/WebSocketConnection.h"
#include "platform/ui/PointerEvents.h"
#include "platform/ui/Screen.h"
#include "platform/ui/UISystem.h"

namespace {
// Raised in the signal handler and read at the top of the frame loop, so SIGINT or SIGTERM ends
// the run between two frames and the tear-down below the loop still executes.
std::atomic<bool> g_stop{false};
void OnSignal(int) { g_stop = true; }

// The match is exact and case-sensitive; a name outside these four gives LinuxPlayer without an
// error here.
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

    // From here a signal only sets the flag. One that arrives during set-up is noticed when the
    // loop condition is first tested, before frame 1.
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
    Kelo::VeskConfig::Overrides = KeloHost::ParseConfigOverrides(options.configs).Value();  // checked by ParseOptions
    if (!options.sourceScripts.empty()) Kelo::LuaManager::SetSourceScripts(options.sourceScripts);
    if (options.contentPublicKey) {
        (void)Kelo::ListSignature::SetPublicKey(*options.contentPublicKey);  // checked by ParseOptions
        Engine::Debug::Log(options.contentPublicKey->empty() ? "[Host] Version lists need no signature (--content-public-key \"\")"
                                                              : "[Host] Version lists must be signed with the key " +
                                                                    *options.contentPublicKey);
    }

    // Pointer clicks to replay, by the frame they come before.
    std::multimap<long, std::pair<float, float>> clicks;
    // "12:100,50.5" yields frame 12, x 100, y 50.5 and a count of 3. Frames are numbered from 1,
    // so 0 is refused. The multimap lets several clicks share a frame and replays them in the
    // order given.
    for (const auto& c : options.clicks) {
        long frame = 0;
        float x = 0, y = 0;
        if (std::sscanf(c.c_str(), "%ld:%f,%f", &frame, &x, &y) != 3 || frame < 1) {
            std::fprintf(stderr, "--click '%s' is not FRAME:X,Y\n", c.c_str());
            return 2;
        }
        clicks.emplace(frame, std::make_pair(x, y));
    }
    Engine::Screen::SetSize(options.screenWidth, options.screenHeight);
    Engine::Screen::SetDpi(options.dpi);
    if (options.safeArea) {
        const auto& a = *options.safeArea;
        std::string error;
        if (!Engine::Screen::SetSafeArea({a[0], a[1], a[2], a[3]}, error)) {
            std::fprintf(stderr, "--safe-area: %s\n", error.c_str());
            return 2;
        }
    }
    // Stays null in a headless run, which is why the loop and the tear-down test it before each
    // use.
    std::unique_ptr<KeloHost::HostWindow> window;
    if (options.window) {
        std::string error;
        window = KeloHost::HostWindow::Open("Kelo", options.screenWidth, options.screenHeight, error);
        if (!window) {
            std::fprintf(stderr, "kelo-host: --window: %s\n", error.c_str());
            return 2;
        }
        // Questions go to a real message box; where none can be shown, the headless answer stands.
        Engine::NativeDialog::SetBackend([w = window.get()](const Engine::NativeDialog::Request& r, Engine::NativeDialog::Answer answer) {
            // `w` is borrowed from `window`, so this backend must be removed before the window is
            // destroyed. The result is 1 for ok, 0 for cancel and negative when no box could be
            // shown.
            const int chosen = w->ShowTwoButtonDialog(r.title, r.message, r.positive, r.negative);
            if (chosen < 0) Engine::Debug::LogWarning("[Host] No message box could be shown for \"" + r.title + "\": the preset answers");
            // TakePreset is consulted only for a negative result: 1 gives true, 0 gives false, -1
            // gives the preset.
            const bool ok = chosen < 0 ? Engine::NativeDialog::TakePreset() : chosen == 1;
            // as headless: the caller hears the answer on a later drain, never inside its own call
            Engine::MainThreadQueue::Post([answer = std::move(answer), ok] { answer(ok); });
        });
        Kelo::DebugOptions::SetClipboard = [w = window.get()](const std::string& text) { return w->SetClipboard(text); };
    }
    Engine::UISystem::Install();
    std::optional<long> shotFrame;
    // The explicit screenshot frame wins, then the frame bound, then 60. With a bound of 120 and
    // no explicit frame, the shot is of frame 120, the last one run.
    if (!options.screenshotFile.empty()) shotFrame = options.screenshotFrame.value_or(options.frames.value_or(60));

    if (auto code = KeloHost::PrepareHost(options)) return *code;
    KeloHost::RegisterScenes(options);
    // A player has its first scene in place before the first frame, so that frame already starts
    // the scene's objects (left to the end of frame 1, the whole start-up ran a frame late).
    Engine::SceneManager::ApplyPendingLoad();
    if (options.debugConsole) Kelo::DebugConsole::Open(true);
    Engine::Debug::Log("[Host] Package: " + options.packagePath + "  Persistent: " + options.persistentPath);

    using clock = std::chrono::steady_clock;
    // Taken after set-up, so the `seconds` bound measures time in the loop and not the loading
    // before it.
    auto start = clock::now();
    auto next = start;
    // At 50 fps a frame lasts 20 ms. A rate of zero or less gives a zero length, which turns the
    // pacing at the loop's end off.
    auto frameLength = options.fps > 0 ? std::chrono::duration_cast<clock::duration>(std::chrono::duration<double>(1.0 / options.fps))
                                       : clock::duration::zero();
    long frames = 0;
    bool shotTaken = false, screenshotFailed = false;
    // The stop conditions are tested between frames, so a quit requested inside a frame still lets
    // that frame be presented and captured.
    while (!g_stop && !Application::isQuitRequested()) {
        // `frames` counts finished frames: a bound of 3 stops after the third, and a bound of 0
        // runs none.
        if (options.frames && frames >= *options.frames) break;
        if (options.seconds && std::chrono::duration<double>(clock::now() - start).count() >= *options.seconds) break;
        // `frames + 1` is the number of the frame about to run. A frame listed twice still gets
        // one notice.
        if (std::find(options.lowMemoryFrames.begin(), options.lowMemoryFrames.end(), frames + 1) != options.lowMemoryFrames.end()) {
            Engine::Debug::Log("[Host] Low-memory notice before frame " + std::to_string(frames + 1));
            Application::NotifyLowMemory();
        }
        if (window && !window->Pump()) {
            Engine::Debug::Log("[Host] The window was closed");
            break;
        }
        // Given positions count y from the top while pointer input counts from the bottom: on a
        // 720-high screen, y 100 becomes 620. Press and release are both delivered ahead of the
        // same frame.
        for (auto [it, end] = clicks.equal_range(frames + 1); it != end; ++it) {
            glm::vec2 p(it->second.first, float(Engine::Screen::height()) - it->second.second);
            Engine::PointerInput::Down(p);
            Engine::PointerInput::Up(p);
        }
        Engine::Frame();
        // Raised before the screenshot test, so `frames` there is the number of the frame just
        // finished.
        ++frames;
        if (window) window->Present();
        if (shotFrame && frames == *shotFrame) {
            std::string error;
            if (!KeloHost::WriteScreenshot(options.screenshotFile, error)) {
                Engine::Debug::LogError("[Host] Screenshot failed: " + error);
                screenshotFailed = true;
            } else {
                Engine::Debug::Log("[Host] Screenshot of frame " + std::to_string(frames) + " written to " + options.screenshotFile);
            }
            // Set after a failed write as well, so the check below the loop does not report the
            // same screenshot a second time.
            shotTaken = true;
            // With neither a frame nor a time bound, the screenshot itself ends the run.
            if (!options.frames && !options.seconds) break;
        }
        if (frameLength > clock::duration::zero()) {
            // The deadline advances from the previous deadline, not from the present time, so
            // small oversleeps do not add up. At 20 ms per frame, a first frame that ends at 50 ms
            // moves the deadline from 20 to 50, and the next one falls at 70.
            next += frameLength;
            auto now = clock::now();
            if (next > now) std::this_thread::sleep_until(next);
            else next = now;  // behind: do not try to catch up with a burst
        }
    }
    // Covers a run that stops early, such as a quit at frame 10 with the shot due at frame 60; it
    // counts as a failed screenshot in the exit code.
    if (shotFrame && !shotTaken) {
        Engine::Debug::LogError("[Host] The run ended after " + std::to_string(frames) + " frames, before the screenshot frame " +
                                std::to_string(*shotFrame));
        screenshotFailed = true;
    }
    Engine::Debug::Log("[Host] Stopping after " + std::to_string(frames) + " frames");
    Engine::Shutdown();
    // The root's tear-down has started closing every socket; their handshakes get a moment,
    // then the I/O thread stops while everything it could post to still exists.
    Engine::WebSocketConnection::Shutdown(std::chrono::milliseconds(500));
    Engine::WorkerPool::Shutdown();
    Engine::UISystem::Uninstall();
    // This backend and the clipboard function both hold the bare window pointer, so they are
    // dropped before `window.reset()` leaves it dangling.
    if (window) Engine::NativeDialog::SetBackend({});
    if (window) Kelo::DebugOptions::SetClipboard = nullptr;
    window.reset();
    int code = KeloHost::ExitCode();
    // The host's own non-zero code takes precedence: 3 with a failed screenshot stays 3, while 0
    // with a failed screenshot becomes 1.
    return code == 0 && screenshotFailed ? 1 : code;
}
