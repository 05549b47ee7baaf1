#pragma once
// The template operations of the pool manager as free-standing calls, as scripts see them on
// scene objects and templates. Each forwards to the registered pool manager (the singleton when
// none is registered).
#include <cstdint>

#include "core/Contracts.h"

namespace Kelo {

class PoolManagerExt {
public:
    PoolManagerExt() = delete;

    static Engine::GameObject* Spawn(Engine::Object* prefab, Engine::Transform* parent = nullptr);
    static int32_t PreCreate(Engine::Object* prefab, int32_t count, Engine::Transform* parent = nullptr);
    static bool Recycle(Engine::GameObject* instance, bool forceDestroy = false);
    static bool RecycleAll(Engine::Object* prefab, bool forceDestroy = false);
    static int32_t Release(Engine::Object* prefab, int32_t count = 0);
    static int32_t ReleaseSamePrefab(Engine::GameObject* instance, int32_t count = 0);
    static bool Destroy(Engine::Object* prefab);
    static void SetPoolEvents(Engine::Object* prefab, GameObjectCallback onSpawn, GameObjectCallback onRecycle);

    static IPoolManager& Target();
};

}  // namespace Kelo
