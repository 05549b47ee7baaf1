/*
 * Installs the factories the boot relies on, then carries the boot through as a chain of routines
 * and callbacks. The version lists are read before the root exists; the root's initialised
 * callback then starts the second half, which runs on the root itself. Shared ownership of the
 * initializer is handed from step to step so it outlives each wait.
 */
#include "root/Initializer.h"

#include "core/RuntimeRef.h"
#include "core/boot/FrontEnds.h"
#include "lua/LuaManager.h"
#include "platform/engine/Debug.h"
#include "platform/ui/UIComponents.h"
#include "resources/ResourceExtract.h"
#include "root/App.h"
#include "update/ConfirmDialog.h"
#include "update/LanguageUpdater.h"
#include "update/Patcher.h"
#include "update/ResourceUpdater.h"

namespace Kelo {

void Initializer::OnBeforeSceneLoadRuntimeMethod() {
    static bool done = false;
    if (done) return;
    done = true;
    if (auto shared = LuaManager::SharedLuaEnv()) RuntimeRef::SetLuaEnv(shared);
    RuntimeRef::NewInitializer = [](Engine::GameObject& go) -> std::shared_ptr<IInitializer> {
        return std::make_shared<Initializer>(go);
    };
    // App::InitRuntimeRef fills this factory only when it is empty, so the one set here stays.
    RuntimeRef::NewResourceUpdater = [] { return std::make_shared<ResourceUpdater>(); };
    RuntimeRef::NewLanguageUpdater = [] { return LanguageUpdater::Shared(); };
    RuntimeRef::NewResourceExtractor = []() -> std::shared_ptr<IResourceExtract> { return std::make_shared<ResourceExtract>(); };
    // the launcher scene and the dialog template name these kinds
    Engine::RegisterUIComponents();
    Patcher::RegisterType();
    ConfirmDialog::RegisterType();
    RegisterFrontEnds();
}

Initializer::Initializer(Engine::GameObject& owner) : parent(&owner) {
    App::InitRuntimeRef();
    extract = std::make_shared<ResourceExtract>();
}

Engine::Routine Initializer::Start() {
    // Held in the routine's frame, so the object survives the wait even if the caller drops it.
    auto self = shared_from_this();
    co_await initExtract();
}

Engine::Routine Initializer::initExtract() {
    co_await extract->Init();
    initApp();
}

void Initializer::initApp() {
    // The root raises its callback at least a frame after its managers initialise, so adding the
    // handler after creation is in time.
    App& root = App::LoadApp();
    app = &root;
    // the root keeps this initializer while it waits for the root's callback
    root.OnInitedCallback.Add([self = shared_from_this()] { self->OnAppInited(); });
}

void Initializer::OnAppInited() {
    if (!app) return;
    RuntimeRef::SetApp(app.Get());
    // on the root, so it survives the launcher scene
    app->StartRoutine(initResMgr(shared_from_this()));
}

Engine::Routine Initializer::initResMgr(std::shared_ptr<Initializer> self) {
    self->extract->UpdateResourcePath();
    // No finish callback is needed because the steps below simply follow the wait.
    co_await self->app->InitEnv({});
    if (!self->app) co_return;
    // Must follow InitEnv, which loads the configuration that lists the extra managers.
    self->app->InitExtMgrs();
    if (!self->OnInitedCallback.Empty()) self->OnInitedCallback.Invoke();
}

}  // namespace Kelo
