#pragma once
// The boot from the launcher scene to a ready root: reads the packaged and saved version lists,
// creates the root (whose managers initialise in order), then publishes the cached content set,
// loads the environment (manifest, configuration, packing rules, log upload) and the extra
// managers, and raises OnInitedCallback. Also the hook the engine runs once before the first
// scene: the shared interpreter and the registry's factories.
#include <memory>

#include "core/Contracts.h"
#include "platform/engine/GameObject.h"

namespace Kelo {

class App;
class ResourceExtract;

class Initializer final : public IInitializer, public std::enable_shared_from_this<Initializer> {
public:
    // Once per process, before the first scene loads; a second call changes nothing.
    static void OnBeforeSceneLoadRuntimeMethod();

    explicit Initializer(Engine::GameObject& parent);
    Engine::Routine Start() override;

    Engine::Ref<App> app;
    std::shared_ptr<ResourceExtract> extract;
    Engine::Ref<Engine::GameObject> parent;  // stored only

private:
    Engine::Routine initExtract();
    void initApp();
    void OnAppInited();
    static Engine::Routine initResMgr(std::shared_ptr<Initializer> self);
};

}  // namespace Kelo
