#include "apps/host/HostScenes.h"

#include "apps/host/ScriptMode.h"
#include "root/App.h"
#include "root/Main.h"
#include "platform/engine/Application.h"
#include "platform/engine/Debug.h"
#include "platform/engine/Scene.h"

namespace KeloHost {

std::optional<int> PrepareHost(const HostOptions& options) {
    if (options.printApi) return PrintApi();
    if (!options.stubsFile.empty()) return EmitStubs(options.stubsFile);
    return PrepareSdk(options);
}

void RegisterScenes(const HostOptions& options) {
    using Engine::SceneManager;
    // Until the launcher's boot sequence exists, the launcher scene hands straight over to the
    // main scene, whose Main component builds the root itself.
    SceneManager::RegisterScene(0, "Launcher", [](Engine::Scene&) { SceneManager::LoadScene(1); });
    if (options.scriptFile.empty()) {
        SceneManager::RegisterScene(1, "Main", [](Engine::Scene&) {
            auto& go = Engine::GameObject::Create("Main");
            go.AddComponent<Kelo::Main>();
        });
    } else {
        bool keepRunning = options.frames.has_value() || options.seconds.has_value();
        SceneManager::RegisterScene(1, "Main", [file = options.scriptFile, keepRunning](Engine::Scene&) {
            auto& go = Engine::GameObject::Create("Main");
            go.AddComponent<ScriptRunner>(file, keepRunning);
        });
    }
    // Stopping unloads the root as a restart would, after the quit notice: the main script's
    // "Quit" runs first, then its "Free", then the managers are freed.
    Engine::Application::quitting().Add([] { Kelo::App::UnloadApp(); });
    SceneManager::LoadScene(1);
}

int ExitCode() { return Engine::Application::exitCode(); }

}  // namespace KeloHost
