#include "resources/ResourceManager.h"

#include "core/ManagerSupport.h"

namespace Kelo {

void ResourceManager::Init(Engine::GameObject& parent) { AttachManager(*this, "ResourceManager", parent); }
void ResourceManager::Free() { DetachManager(*this, "ResourceManager"); }

Engine::Ref<Engine::Object> ResourceManager::LoadObject(std::string_view) { return {}; }
Engine::Routine ResourceManager::Preload() { co_return; }
Engine::Routine ResourceManager::LoadManifest() { co_return; }
Engine::Routine ResourceManager::LoadPackingRules() { co_return; }
bool ResourceManager::IsAssetBundleContains(std::string_view) { return false; }
void ResourceManager::SetCachedFileNames(std::set<std::string> names) { _cachedFileNames = std::move(names); }
void ResourceManager::LoadAsync(std::string_view, AssetCallback onFinish, bool) {
    if (onFinish) onFinish({});
}
std::vector<std::string> ResourceManager::GetAsssetBundleAllAssetNames(std::string_view) { return {}; }
bool ResourceManager::IsAssetBundleContainScript(std::string_view) { return false; }

}  // namespace Kelo
