#include "core/boot/VeskLoader.h"

#include "core/RuntimeRef.h"
#include "core/boot/FrontEnds.h"
#include "platform/engine/Debug.h"

namespace Kelo {

void VeskLoader::CopyAuthoredFields(const Component& source) {
    const auto& s = static_cast<const VeskLoader&>(source);
    GameScenePath = s.GameScenePath;
    BGImagePath = s.BGImagePath;
    progressPath = s.progressPath;
}

void VeskLoader::Awake() {
    Engine::Debug::Log("[VeskLoader] Awake");
    if (!Progress && !progressPath.empty())
        if (auto* go = FindScenePath(gameObject(), progressPath)) Progress = go->GetComponent<Engine::Slider>();
    if (Progress) Progress->SetValue(0);
    if (!RuntimeRef::NewInitializer) {
        Engine::Debug::LogError("[VeskLoader] No initializer: RuntimeRef.NewInitializer is not set");
        return;
    }
    _initializer = RuntimeRef::NewInitializer(gameObject());
    _initializer->OnInitedCallback.Add(Engine::Delegate<void()>::BindWeak(Engine::Ref<VeskLoader>(this), &VeskLoader::OnInited));
    StartRoutine(_initializer->Start());
}

void VeskLoader::OnInited() {
    if (auto* rm = RuntimeRef::ResourceManager()) rm->LoadAsync(GameScenePath, AssetCallback([](Engine::Ref<Engine::Object>) {}), false);
}

void VeskLoader::onUpdateProgress(int32_t current, int32_t total) {
    if (Progress && total > 0) Progress->SetValue(static_cast<float>(current) / static_cast<float>(total));
}

}  // namespace Kelo
