#include "core/boot/LauncherMgr.h"

#include "core/RuntimeRef.h"
#include "core/boot/FrontEnds.h"
#include "platform/engine/Debug.h"

using Kelo::RuntimeRef;

void LauncherMgr::CopyAuthoredFields(const Component& source) {
    const auto& s = static_cast<const LauncherMgr&>(source);
    txtPath = s.txtPath;
    patherObjPath = s.patherObjPath;
    patcherPath = s.patcherPath;
}

void LauncherMgr::Awake() {
    if (!txt && !txtPath.empty())
        if (auto* go = Kelo::FindScenePath(gameObject(), txtPath)) txt = go->GetComponent<Engine::Text>();
    if (!patherObj && !patherObjPath.empty()) patherObj = Kelo::FindScenePath(gameObject(), patherObjPath);
    if (!patcher && !patcherPath.empty())
        if (auto* go = Kelo::FindScenePath(gameObject(), patcherPath)) patcher = go->GetComponent<Kelo::Patcher>();
    StartRoutine(Boot());
}

Engine::Routine LauncherMgr::Boot() {
    if (!RuntimeRef::NewInitializer) {
        Engine::Debug::LogError("[LauncherMgr] No initializer: RuntimeRef.NewInitializer is not set");
        co_return;
    }
    // always a new root: this launcher does not look for a live one
    _initializer = RuntimeRef::NewInitializer(gameObject());
    _initializer->OnInitedCallback.Add(
        Engine::Delegate<void()>::BindWeak(Engine::Ref<LauncherMgr>(this), &LauncherMgr::OnAppInited));
    auto init = _initializer;
    co_await init->Start();
}

void LauncherMgr::OnAppInited() {
    if (auto* app = RuntimeRef::App())
        app->AddAppRestart(Engine::Delegate<void()>::BindWeak(Engine::Ref<LauncherMgr>(this), &LauncherMgr::OnAppRestart));
    StartRoutine(ShowPatcher());
}

Engine::Routine LauncherMgr::ShowPatcher() {
    co_await Engine::NextFrame{};
    if (patcher)
        patcher->OnFinishedCallback.Add(
            Engine::Delegate<void(int32_t)>::BindWeak(Engine::Ref<LauncherMgr>(this), &LauncherMgr::OnPatchFinished));
    if (patherObj) patherObj->SetActive(true);
}

void LauncherMgr::OnPatchFinished(int32_t) {
    if (auto* lua = RuntimeRef::LuaManager()) lua->RunScriptMain();
}

void LauncherMgr::OnAppRestart() { ::Launcher::FirstRun = true; }

void LauncherMgr::onUpdateProgress(int32_t current, int32_t total) {
    if (total <= 0 || !txt) return;
    txt->SetText(std::to_string(static_cast<int64_t>(current) * 100 / total) + "%");
}

void Launcher::CopyAuthoredFields(const Component& source) { canvasPath = static_cast<const Launcher&>(source).canvasPath; }

void Launcher::Start() {
    if (!m_Canvas && !canvasPath.empty()) m_Canvas = Kelo::FindScenePath(gameObject(), canvasPath);
    if (!FirstRun) return;
    if (m_Canvas) m_Canvas->SetActive(true);
    FirstRun = false;
}
