#include "root/Main.h"

#include "core/RuntimeRef.h"
#include "root/App.h"
#include "lua/LuaManager.h"

namespace Kelo {

void Main::Start() { StartRoutine(Boot()); }

Engine::Routine Main::Boot() {
    if (App* found = Engine::GameObject::FindObjectOfType<App>()) {
        app = found;  // the launcher path owns the boot
        co_return;
    }
    if (auto shared = LuaManager::SharedLuaEnv()) RuntimeRef::SetLuaEnv(shared);
    App::InitRuntimeRef();
    App& root = App::LoadApp();
    app = &root;
    // the root may outlive this starter: its callbacks hold it weakly
    root.OnInitedCallback.Add(Engine::Delegate<void()>::BindWeak(Engine::Ref<Main>(this), &Main::OnAppInited));
    co_await Engine::NextFrame{};
}

void Main::OnAppInited() {
    if (!app) return;
    StartRoutine(app->InitEnv(Engine::Delegate<void()>::BindWeak(Engine::Ref<Main>(this), &Main::LoadMainScript)));
}

void Main::LoadMainScript() {
    if (auto* lua = RuntimeRef::LuaManager()) lua->RunScriptMain();
}

}  // namespace Kelo
