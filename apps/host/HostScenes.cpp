#include "apps/host/HostScenes.h"

#include "core/root/App.h"
#include "core/root/Main.h"
#include "platform/engine/Application.h"
#include "platform/engine/Debug.h"
#include "platform/engine/Scene.h"

namespace KeloHost {

std::optional<int> PrepareHost(const HostOptions&) { return std::nullopt; }

void RegisterScenes(const HostOptions&) {
    using Engine::SceneManager;
    // Until the launcher's boot sequence exists, the launcher scene hands straight over to the
    // main scene, whose Main component builds the root itself.
    SceneManager::RegisterScene(0, "Launcher", [](Engine::Scene&) { SceneManager::LoadScene(1); });
    SceneManager::RegisterScene(1, "Main", [](Engine::Scene&) {
        auto& go = Engine::GameObject::Create("Main");
        go.AddComponent<Kelo::Main>();
    });
    SceneManager::LoadScene(1);
}

int ExitCode() { return Engine::Application::exitCode(); }

}  // namespace KeloHost
