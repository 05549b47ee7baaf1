#pragma once
// The instances of one template, reused instead of created and destroyed. An instance is active
// (handed out, under ActiveBase) or inactive (switched off, under InactiveBase, waiting on a
// stack: the most recently recycled is reused first). Every instance carries a DestroyWarder, so
// the pool hears of a destruction by anybody. Every event may destroy anything, this pool and
// the instance it names included: the pool re-checks both after each one. Main thread only.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/engine/Component.h"
#include "platform/engine/Delegate.h"
#include "platform/engine/GameObject.h"
#include "platform/engine/Transform.h"

namespace Kelo {

class DestroyWarder;

class Pool final : public Engine::Component {
public:
    static constexpr std::string_view kTypeName = "Kelo.Pool";
    std::string_view TypeName() const override { return kTypeName; }

    Pool();

    // An object template asset (Engine::GameObjectTemplate) or a live scene object to clone.
    Engine::Ref<Engine::Object> prefab;
    Engine::Ref<Engine::Transform> ActiveBase;
    Engine::Ref<Engine::Transform> InactiveBase;
    // Set while the pool manager removes this pool: instance destructions are then not reported.
    bool removing = false;

    // The instance crosses as a Ref: a handler may destroy it at once, and the next handler then
    // reads none instead of a freed object.
    using InstanceEvent = Engine::Event<Engine::Ref<Engine::GameObject>>;
    InstanceEvent ObjectCreated;
    // Once per instance, whoever destroys it.
    InstanceEvent ObjectDestroyed;
    Engine::Event<Pool&> Destroyed;
    InstanceEvent ObjectSpawn;
    InstanceEvent ObjectRecycle;

    int32_t ActiveGOSize() const { return static_cast<int32_t>(_activeGameObjects.size()); }
    int32_t InactiveGOSize() const { return static_cast<int32_t>(_inactiveGameObjects.size()); }
    // In list order, resp. most recently recycled first; instances destroyed since are left out.
    std::vector<Engine::GameObject*> ActiveGOs() const;
    std::vector<Engine::GameObject*> InactiveGOs() const;
    double LastActiveTime() const { return _lastActiveTime; }
    int64_t AllocCount() const { return _allocCount; }
    int64_t FreeCount() const { return _freeCount; }
    std::string TemplateName() const;

    // None without a template, or when the clone did not survive its own creation.
    Engine::GameObject* Create(bool active);
    Engine::GameObject* Alloc();
    Engine::GameObject* Pop();
    void Active(Engine::GameObject& go);
    // Recycles an active instance; one that is not active is refused with a warning.
    void Inactive(Engine::GameObject* go);
    void InactiveAll();
    int32_t Release(int32_t count);
    void Release(Engine::GameObject* go);
    int32_t GC(bool force);

    void updateAlloc();
    void updateFree();

    void OnDestroy() override;

private:
    void InactiveInternal(Engine::GameObject& go);
    void OnInstanceDestroyed(DestroyWarder& warder);
    // Unhooks the instance from this pool's destruction handler (the pool reports it itself).
    void Forget(Engine::GameObject& go);
    bool IsActive(const Engine::GameObject& go) const;
    bool IsInactive(const Engine::GameObject& go) const;
    bool RemoveActive(const Engine::GameObject& go);
    bool RemoveInactive(const Engine::GameObject& go);
    // Takes the most recent inactive instance that is still usable (alive, not waiting for a
    // deferred destruction); dead entries met on the way are dropped.
    Engine::GameObject* TakeInactive();
    bool HasUsableInactive() const;
    void Place(Engine::GameObject& go, const Engine::Ref<Engine::Transform>& container);

    std::vector<Engine::Ref<Engine::GameObject>> _activeGameObjects;    // in the order they became active
    std::vector<Engine::Ref<Engine::GameObject>> _inactiveGameObjects;  // a stack: the back is the top
    double _lastActiveTime = 0;  // real time of the last allocation or deactivation
    int64_t _allocCount = 0;
    int64_t _freeCount = 0;
    // One delegate for every warder, so it can be removed again; holds a Ref to this pool, so a
    // warder that outlives the pool calls nothing.
    Engine::Delegate<void(DestroyWarder&)> _onWarderDestroyed;
};

}  // namespace Kelo
