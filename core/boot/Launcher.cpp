#include "core/boot/Launcher.h"

#include "core/RuntimeRef.h"
#include "core/boot/FrontEnds.h"
#include "platform/engine/Debug.h"

namespace Kelo {

using Engine::Debug;

void Launcher::CopyAuthoredFields(const Component& source) {
    const auto& s = static_cast<const Launcher&>(source);
    splashPaths = s.splashPaths;
    welcomePath = s.welcomePath;
    appLoaderPath = s.appLoaderPath;
}

void Launcher::Awake() {
    if (Splashes.empty())
        for (const auto& path : splashPaths) {
            Engine::GameObject* go = path.empty() ? nullptr : FindScenePath(gameObject(), path);
            Splashes.emplace_back(go ? go->GetComponent<Engine::RawImage>() : nullptr);
        }
    if (!WelcomePrefab && !welcomePath.empty()) WelcomePrefab = FindScenePath(gameObject(), welcomePath);
    if (!_appLoader && !appLoaderPath.empty()) _appLoader = FindScenePath(gameObject(), appLoaderPath);

    Debug::Log("[Launcher] vesk19 Start");
    if (!Splashes.empty()) {
        bool first = true;
        for (auto& s : Splashes) {
            if (first) {
                first = false;
                if (s) s->gameObject().SetActive(true);
                continue;
            }
            if (s) s->gameObject().SetActive(false);
        }
        StartRoutine(SplashRoutine());
    } else {
        _splashingEnd = true;
    }
    StartRoutine(LoadRoutine());
}

Engine::Routine Launcher::SplashRoutine() {
    Debug::Log("[Launcher] Show splash screens");
    for (size_t i = 0; i < Splashes.size(); ++i) {
        if (!Splashes[i]) continue;
        Splashes[i]->gameObject().SetActive(true);
        co_await Engine::Seconds{1};
        // a splash destroyed while it shows is skipped
        for (;;) {
            if (!Splashes[i]) break;
            Engine::Color c = Splashes[i]->color();
            if (c.a <= 0.03f) break;
            c.a -= 0.02f;
            Splashes[i]->SetColor(c);
            co_await Engine::NextFrame{};
        }
        if (Splashes[i]) Splashes[i]->gameObject().SetActive(false);
    }
    _splashingEnd = true;
}

Engine::Routine Launcher::LoadRoutine() {
    Debug::Log("[Launcher] Init App");
    while (!_splashingEnd) co_await Engine::NextFrame{};
    if (RuntimeRef::App()) {
        StartRoutine(WelcomeRoutine());
        co_return;
    }
    if (!RuntimeRef::NewInitializer) {
        Debug::LogError("[Launcher] No initializer: RuntimeRef.NewInitializer is not set");
        co_return;
    }
    _initializer = RuntimeRef::NewInitializer(gameObject());
    _initializer->OnInitedCallback.Add(Engine::Delegate<void()>::BindWeak(Engine::Ref<Launcher>(this), &Launcher::OnInited));
    auto init = _initializer;
    co_await init->Start();
}

void Launcher::OnInited() { StartRoutine(WelcomeRoutine()); }

Engine::Routine Launcher::WelcomeRoutine() {
    Debug::Log("[Launcher] Show welcome screen");
    while (!_splashingEnd) co_await Engine::NextFrame{};
    if (!WelcomePrefab) co_return;
    WelcomePrefab->SetActive(true);  // wakes the patcher, which starts the update
    if (!WelcomePrefab) co_return;
    _patcher = WelcomePrefab->GetComponent<Patcher>();
    if (_patcher)
        _patcher->OnFinishedCallback.Add(
            Engine::Delegate<void(int32_t)>::BindWeak(Engine::Ref<Launcher>(this), &Launcher::OnPatchFinished));
}

void Launcher::OnPatchFinished(int32_t) {
    if (auto* lua = RuntimeRef::LuaManager()) lua->RunScriptMain();
}

void Launcher::OnDestroy() {
    if (_appLoader) Engine::Destroy(_appLoader.Get());
}

}  // namespace Kelo
