/*
 * Static entry points that hold no state of their own: each one gets the manager from Target,
 * passes its arguments on unchanged and hands back whatever that manager answers. Rules about null
 * templates, counts or forced destruction are therefore the manager's to decide, and a change made
 * to them there shows here at once.
 */
#include "pool/PoolManagerExt.h"

#include "core/RuntimeRef.h"
#include "pool/PoolManager.h"

namespace Kelo {

// Looked up again on every call, so registering another manager takes effect from the next call
// on; the reference should not be kept across such a change.
IPoolManager& PoolManagerExt::Target() {
    if (IPoolManager* registered = RuntimeRef::PoolManager()) return *registered;
    return PoolManager::Instance();
}

Engine::GameObject* PoolManagerExt::Spawn(Engine::Object* prefab, Engine::Transform* parent) {
    return Target().Spawn(prefab, parent);
}
int32_t PoolManagerExt::PreCreate(Engine::Object* prefab, int32_t count, Engine::Transform* parent) {
    return Target().PreCreate(prefab, count, parent);
}
bool PoolManagerExt::Recycle(Engine::GameObject* instance, bool forceDestroy) { return Target().Recycle(instance, forceDestroy); }
bool PoolManagerExt::RecycleAll(Engine::Object* prefab, bool forceDestroy) { return Target().RecycleAll(prefab, forceDestroy); }
int32_t PoolManagerExt::Release(Engine::Object* prefab, int32_t count) { return Target().Release(prefab, count); }
int32_t PoolManagerExt::ReleaseSamePrefab(Engine::GameObject* instance, int32_t count) {
    return Target().ReleaseSamePrefab(instance, count);
}
bool PoolManagerExt::Destroy(Engine::Object* prefab) { return Target().Destroy(prefab); }
void PoolManagerExt::SetPoolEvents(Engine::Object* prefab, GameObjectCallback onSpawn, GameObjectCallback onRecycle) {
    Target().SetEvents(prefab, std::move(onSpawn), std::move(onRecycle));
}

}  // namespace Kelo
