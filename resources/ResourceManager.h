#pragma once
// Owns every open bundle; finds the content set in use, the manifest and the packing rules.
#include "core/Contracts.h"
#include "core/SingletonMono.h"

namespace Kelo {

class ResourceManager final : public SingletonMono<ResourceManager>, public IResourceManager {
public:
    static constexpr std::string_view kFullName = "Kelo.ResourceManager";
    void Init(Engine::GameObject& parent) override;
    void Free() override;

    Engine::Ref<Engine::Object> LoadObject(std::string_view asset) override;
    Engine::Routine Preload() override;
    Engine::Routine LoadManifest() override;
    Engine::Routine LoadPackingRules() override;
    bool IsAssetBundleContains(std::string_view assetPath) override;
    void SetCachedFileNames(std::set<std::string> names) override;
    using IResourceManager::LoadAsync;
    void LoadAsync(std::string_view asset, AssetCallback onFinish, bool isQueue) override;
    std::vector<std::string> GetAsssetBundleAllAssetNames(std::string_view abName) override;
    bool IsAssetBundleContainScript(std::string_view assetPath) override;

private:
    std::set<std::string> _cachedFileNames;
};

}  // namespace Kelo
