// A host process for the crash tests: runs one content update into a persistent data folder
// (exit 0 on success, 1 on an error, 2 when it did not end in time), or boots the resource
// steps on that folder and prints the text of one asset.
//
//   updater_kill_host --package DIR --persistent DIR --root-url URL [--engine]
//   updater_kill_host --package DIR --persistent DIR --boot ASSET
#include <chrono>
#include <cstdio>
#include <iostream>
#include <memory>
#include <string>
#include <thread>

#include "core/RuntimeRef.h"
#include "core/VeskConfig.h"
#include "platform/assets/TextAsset.h"
#include "platform/engine/Application.h"
#include "platform/engine/Debug.h"
#include "platform/engine/GameObject.h"
#include "platform/engine/PlayerLoop.h"
#include "platform/engine/Time.h"
#include "resources/ResourceExtract.h"
#include "resources/ResourceManager.h"
#include "update/ResourceUpdater.h"

namespace {

// Both modes run as a routine on one component of this type: main sets up the engine, starts
// BootRun or UpdateRun on it inside Track, and RunFrames steps frames until Track sets the flag or
// the time is up. The flag, the result and the text are locals of main that the routines write
// through pointers, so main has to keep them alive while frames still run.
struct Host final : Engine::Behaviour {};

Engine::Routine Track(Engine::Routine inner, bool* done) {
    co_await inner;
    *done = true;
}

Engine::Routine UpdateRun(std::shared_ptr<Kelo::ResourceUpdater> updater, int* result) {
    co_await updater->CheckUpdate();
    // A failed check gets here through the OnError handler, which has set the result to 1; without
    // this test StartUpdate would follow a failed check.
    if (*result != 0) co_return;
    co_await updater->StartUpdate();
}

// The asset name is taken by value, so the routine keeps its own copy across every suspension.
Engine::Routine BootRun(std::string asset, std::string* text) {
    auto& root = Engine::GameObject::Create("AppRoot");
    Engine::DontDestroyOnLoad(root);
    auto& rm = Kelo::ResourceManager::Instance();
    rm.Init(root);
    Kelo::RuntimeRef::SetResourceManager(&rm);
    Kelo::ResourceExtract extract;
    // Init finishes or drops the file moves an interrupted update left staged, so it must end
    // before the manifest or an asset is read.
    co_await extract.Init();
    extract.UpdateResourcePath();
    co_await rm.LoadManifest();
    co_await rm.LoadPackingRules();
    auto loaded = rm.Load<Engine::TextAsset>(asset);
    *text = loaded ? std::string(loaded->Text()) : std::string("<none>");
}

// The flag is a reference because it changes inside Frame(), when Track resumes; a copy would keep
// the loop going until the time-out.
bool RunFrames(const bool& done, double seconds) {
    auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (!done && std::chrono::steady_clock::now() < end) {
        Engine::Frame();
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return done;
}

}  // namespace

int main(int argc, char** argv) {
    std::string package, persistentPath, rootUrl, boot;
    bool engine = false;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        // Taking a value also advances i, so the loop does not read it as an option. An option at
        // the very end yields an empty string: a trailing "--boot" therefore starts an update run.
        auto next = [&] { return i + 1 < argc ? std::string(argv[++i]) : std::string(); };
        if (a == "--package") package = next();
        else if (a == "--persistent") persistentPath = next();
        else if (a == "--root-url") rootUrl = next();
        else if (a == "--boot") boot = next();
        else if (a == "--engine") engine = true;
        else {
            std::cerr << "unknown argument " << a << "\n";
            return 64;
        }
    }
    Engine::Time::SetClock(std::make_shared<Engine::SteadyClock>());
    // the updater switches the console off for devices that are not whitelisted; errors still show
    Engine::Debug::AddListener([](const std::string& text, const std::string&, Engine::LogType type) {
        if (type != Engine::LogType::Log && !Engine::Debug::ConsoleEnabled()) std::cerr << text << "\n";
    });
    Engine::Application::SetVersion("1.0.0");
    Engine::Application::SetStreamingAssetsPath(package);
    Engine::Application::SetPersistentDataPath(persistentPath);
    auto& config = Kelo::VeskConfig::Instance();
    config.Config.insert_or_assign("RootURL", Kelo::ConfigValue(Kelo::LuaValue(rootUrl)));
    config.Config.insert_or_assign("UseDynamicAsync", Kelo::ConfigValue(Kelo::LuaValue(engine)));
    config.Config.insert_or_assign("SecurityAssetBundles", Kelo::ConfigValue(Kelo::LuaValue(std::string("game/secure"))));
    Kelo::RuntimeRef::SetVeskConfig(&config);
    auto& host = Engine::GameObject::Create("host").AddComponent<Host>();
    bool done = false;

    if (!boot.empty()) {
        std::string text;
        host.StartRoutine(Track(BootRun(boot, &text), &done));
        if (!RunFrames(done, 30)) return 2;
        // No newline is added, as KillTest compares the whole output with the asset's text.
        std::cout << text << std::flush;
        Engine::Shutdown();
        return 0;
    }

    int result = 0;
    auto updater = std::make_shared<Kelo::ResourceUpdater>();
    updater->OnError.Add([&result](const std::string& e) {
        std::cerr << "update failed: " << e << "\n";
        result = 1;
    });
    host.StartRoutine(Track(UpdateRun(updater, &result), &done));
    if (!RunFrames(done, 60)) return 2;
    Engine::Shutdown();
    // Still 0 unless OnError fired during the check or the update.
    return result;
}
