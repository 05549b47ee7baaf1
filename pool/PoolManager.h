#pragma once
// Owns every Pool: one per template, created on first use, found again by template or by the
// asset path the template was loaded from. A trimming routine visits the pools continuously and
// the low-memory notice empties every pool's reserve. Asynchronous answers always come on a
// later frame; one load in progress per asset path serves every caller of that path. Callbacks
// into scripts may destroy anything: the manager re-checks its Refs after each. Main thread only.
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "core/Contracts.h"
#include "core/SingletonMono.h"
#include "platform/engine/Routine.h"
#include "platform/engine/Transform.h"
#include "pool/Pool.h"

namespace Kelo {

class PoolManager final : public SingletonMono<PoolManager>, public IPoolManager {
public:
    static constexpr std::string_view kFullName = "Kelo.PoolManager";
    // Turns on the pools' and the manager's debug lines.
    static inline bool debug = false;
    // The singleton's release sits beside the pool operation of the same name.
    using SingletonMono<PoolManager>::Release;

    // The live singleton, never creating one.
    static PoolManager* Existing();
    // The engine's low-memory notice: every pool's reserve is destroyed.
    static void OnLowMemory();

    void Init(Engine::GameObject& parent) override;
    // Also drops every script callback the manager and its pools hold.
    void Free() override;

    // ---- by asset path (lower-cased on entry) ----
    Engine::Object* LoadPrefab(std::string_view asset, Engine::Transform* parent) override;
    void LoadPrefabAsync(std::string_view asset, TemplateCallback finish, Engine::Transform* parent) override;
    Engine::GameObject* Load(std::string_view asset, Engine::Transform* parent) override;
    void LoadAsync(std::string_view asset, GameObjectCallback finish, Engine::Transform* parent) override;

    // ---- by template ----
    Engine::GameObject* Spawn(Engine::Object* prefab, Engine::Transform* parent) override;
    int32_t PreCreate(Engine::Object* prefab, int32_t count, Engine::Transform* parent) override;
    bool Recycle(Engine::GameObject* instance, bool forceDestroy) override;
    bool RecycleAll(Engine::Object* prefab, bool forceDestroy) override;
    int32_t Release(Engine::Object* prefab, int32_t count) override;
    int32_t ReleaseSamePrefab(Engine::GameObject* instance, int32_t count) override;
    bool Destroy(Engine::Object* prefab) override;
    void SetEvents(Engine::Object* prefab, GameObjectCallback onSpawn, GameObjectCallback onRecycle) override;
    int32_t ForceGC() override;

    // ---- counts ----
    int32_t PoolSize() const override { return static_cast<int32_t>(_pools.size()); }
    int32_t AllGOSize() const override { return static_cast<int32_t>(_poolLinks.size()); }
    int32_t AssetPoolSize() const override { return static_cast<int32_t>(_prefabPools.size()); }
    int32_t ActiveGOSize() const override;
    int32_t InactiveGOSize() const override;
    std::vector<Engine::GameObject*> GetAllGOs() const override;
    std::vector<Engine::GameObject*> GetActiveGOs() const override;
    std::vector<Engine::GameObject*> GetInactiveGOs() const override;
    int32_t memoryUsage() const { return 0; }
    // Pools the trimming routine visits per frame (1 to 100).
    int32_t GcPerFrame() const { return _gcPerFrame; }
    // Whether the asset has a load in progress.
    bool IsLoading(std::string_view asset) const;

    // ---- pools ----
    Pool& CreatePool(Engine::Object& prefab, Engine::Transform* parent);
    bool RemovePool(Pool& pool);
    Pool& GetPool(Engine::Object& prefab, Engine::Transform* parent);
    bool getPoolByAsset(std::string_view asset, Pool*& pool) const;
    bool getPoolByPrefab(const Engine::Object* prefab, Pool*& pool) const;
    // The pool that created a live instance; none for anything else.
    Pool* PoolOf(const Engine::GameObject* instance) const;

    // ---- routines ----
    Engine::Routine GC();
    Engine::Routine asyncReturn(Engine::Ref<Engine::Object> obj, TemplateCallback callback);
    Engine::Routine asyncReturn(Engine::Ref<Engine::GameObject> obj, GameObjectCallback callback);
    Engine::Routine waitAsyncReturn(std::string asset, TemplateCallback callback);

    void Awake() override;
    void Update() override;
    void OnDestroy() override;

private:
    struct AssetEntry {
        bool loading = false;                 // a load is in progress; no template yet
        Engine::Ref<Engine::Object> prefab;   // reads none once the template is destroyed
    };
    struct Link {
        Engine::Ref<Engine::GameObject> instance;
        Engine::Ref<Pool> pool;
    };
    struct PendingLoad;
    struct FailedLoad {
        TemplateCallback finish;
        int64_t frame;  // answered on a later frame than this
    };

    Engine::Object* LoadPrefabSync(const std::string& asset, Engine::Transform* parent, bool warn);
    void StartPrefabLoad(const std::string& asset, TemplateCallback finish, Engine::Transform* parent, bool warn);
    void OnPrefabLoaded(PendingLoad& load, Engine::Ref<Engine::Object> loaded);
    void OnPrefabAbandoned(PendingLoad& load);
    void Unlink(Engine::GameObject& instance);
    void PruneLinks();
    std::vector<Engine::Ref<Pool>> PoolSnapshot() const;
    void Unsubscribe();

    static inline Engine::Ref<PoolManager> _live;  // the awake instance, for callers that must not create one

    std::map<std::string, AssetEntry, std::less<>> _prefabPools;   // by lower-cased asset path
    std::map<uint64_t, Engine::Ref<Pool>> _pools;                    // by template instance id: at most one pool each
    std::unordered_map<uint64_t, Link> _poolLinks;                   // by instance id, from creation until its destruction is reported
    Engine::RoutineHandle coroutineGC;
    int32_t _gcPerFrame = 10;
    // The last object Spawn found to be a template: a type is fixed for an object's life, and the
    // Ref reads none once it dies, so the check is made once per template rather than per spawn.
    Engine::Ref<Engine::Object> _lastTemplate;
    std::vector<FailedLoad> _failedLoads;
    std::vector<std::weak_ptr<PendingLoad>> _pendingLoads;  // loads the resource manager still holds
    Engine::Delegate<void()> _onLowMemory;
};

}  // namespace Kelo
