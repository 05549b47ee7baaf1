/*
 * Turns a template, or an asset path leading to one, into pooled instances and routes each
 * instance back to the pool that made it. A path resolves through _prefabPools to a template, the
 * template's id through _pools to its pool, and an instance's id through _poolLinks to the pool
 * again. Pools fill and clear the link table through events that CreatePool hooks up, so the three
 * tables have to change together, and RemovePool is where a pool leaves them. Asynchronous
 * requests end in a routine, in the resource manager's completion step or in Update, depending on
 * how the load was answered. Init starts the trimming routine and the low-memory subscription, and
 * Free stops both before it takes the pools down.
 */
#include "pool/PoolManager.h"

#include <algorithm>

#include "core/ManagerSupport.h"
#include "core/RuntimeRef.h"
#include "platform/assets/DocumentAsset.h"
#include "platform/engine/Application.h"
#include "platform/engine/Ascii.h"
#include "platform/engine/Debug.h"
#include "platform/engine/Time.h"
#include "pool/DestroyWarder.h"
#include "pool/detail/CallOut.h"

namespace Kelo {

using Engine::Debug;
using Engine::GameObject;
using Engine::Object;
using Engine::Ref;
using Engine::Routine;
using Engine::Transform;
using detail::CallOut;

namespace {

constexpr int32_t kGcPerFrameStart = 10;
constexpr int32_t kGcPerFrameMost = 100;
// A trimming pass longer than this raises the number of pools visited per frame; any other pass
// lowers it.
constexpr double kSlowPassSeconds = 30;
// Reaching this count does not end the wait. The first check counts as 0, so the 501st check is
// the first to warn, and each later one warns again.
constexpr int kWaitFramesBeforeWarning = 500;

std::string NameOf(const Object* o) { return o ? o->Name() : std::string("null"); }

// What a pool can clone: an object template asset or a live scene object.
bool IsTemplate(const Object* o) {
    // Null fails both casts, so callers may pass an unchecked pointer. A component fails too, even
    // when its game object would be accepted.
    return o && (dynamic_cast<const Engine::GameObjectTemplate*>(o) || dynamic_cast<const GameObject*>(o));
}

// Anchors at the parent's two opposite corners with no extra size make the rectangle follow the
// parent's size.
void Stretch(GameObject& go) {
    auto& rt = go.AddComponent<Engine::RectTransform>();
    rt.SetAnchorMin({0, 0});
    rt.SetAnchorMax({1, 1});
    rt.SetSizeDelta({0, 0});
    rt.SetAnchoredPosition({0, 0});
}

}  // namespace

// One asynchronous template load, held by the resource manager's completion step. The resource
// manager drops a step it will never run (no bundle for the path, a bundle that did not open):
// the last copy going without an answer is how the manager learns that the load failed.
struct PoolManager::PendingLoad {
    // A Ref, because the resource manager can hold this load longer than the manager lives.
    Ref<PoolManager> manager;
    std::string asset;
    Ref<Transform> parent;
    TemplateCallback finish;
    bool warn = true;
    bool inCall = true;   // still inside the request: an answer now must wait for a later frame
    // Set by whichever path settles the load first. From then on a late completion and the
    // destructor both do nothing.
    bool answered = false;

    ~PendingLoad() {
        // Runs when the last shared copy goes, whether that is the completion step's or the local
        // one in StartPrefabLoad.
        if (answered) return;
        if (PoolManager* m = manager.Get(); m && !m->IsDestroyed()) m->OnPrefabAbandoned(*this);
    }
};

// Also gives none while the manager's game object is on its way out, so a late notice does not
// start work on a dying manager.
PoolManager* PoolManager::Existing() {
    PoolManager* m = _live.Get();
    return m && !m->gameObject().IsBeingDestroyed() ? m : nullptr;
}

void PoolManager::Awake() { _live = this; }

void PoolManager::OnLowMemory() {
    PoolManager* m = Existing();
    if (!m) return;
    int32_t released = m->ForceGC();
    Debug::Log("[PoolManager] OnLowMemory released " + std::to_string(released));
}

// ---- lifecycle ----

void PoolManager::Init(GameObject& parent) {
    AttachManager(*this, "PoolManager", parent);
    DestroyWarder::RegisterType();
    // Makes a repeated Init harmless: the earlier routine and subscription go before new ones are
    // made, so there are never two trimming routines for one manager.
    Unsubscribe();
    coroutineGC = StartRoutine(GC());
    // Captures nothing and finds the manager through Existing() when it fires. The delegate is
    // kept in a member because removing it later needs the same one.
    _onLowMemory = [] { PoolManager::OnLowMemory(); };
    Engine::Application::lowMemory().Add(_onLowMemory);
}

void PoolManager::Free() {
    if (debug)
        Debug::LogWarning("[PoolManager] debug info :  _prefabPools " + std::to_string(_prefabPools.size()) + ", _pool " +
                          std::to_string(_pools.size()) + ", _poolLinks " + std::to_string(_poolLinks.size()));
    DetachManager(*this, "PoolManager");
    Unsubscribe();
    // Nothing calls into the scripts after this: their interpreter may close next. Answers still
    // to come are dropped, and so are the scripts' subscriptions to pools on their way out.
    StopAllRoutines();
    // These entries still hold callers' callbacks, which Update would otherwise run on a later
    // frame.
    _failedLoads.clear();
    for (auto& weak : _pendingLoads)
        if (auto load = weak.lock()) {
            // The resource manager may still own the load, so it is defused in place. Without its
            // callback and marked as answered, neither a completion nor the destructor reaches
            // back into this manager.
            load->finish = nullptr;
            load->answered = true;
        }
    _pendingLoads.clear();
    for (auto& pool : PoolSnapshot())
        if (Pool* p = pool.Get()) {
            // Has to come before RemovePool, which destroys the pool. ObjectCreated and
            // ObjectDestroyed stay, since they carry the manager's own bookkeeping.
            p->ObjectSpawn.Clear();
            p->ObjectRecycle.Clear();
            RemovePool(*p);
        }
}

// Can be called repeatedly: both members are emptied after use, so Init, Free and OnDestroy can
// each call it without knowing what ran before.
void PoolManager::Unsubscribe() {
    if (_onLowMemory) Engine::Application::lowMemory().Remove(_onLowMemory);
    _onLowMemory = nullptr;
    if (coroutineGC) Engine::StopRoutine(coroutineGC);
    coroutineGC = {};
}

void PoolManager::OnDestroy() {
    Unsubscribe();
    // Compared first, so that an instance that is not the registered one leaves the registration
    // of the other alone.
    if (_live.Get() == this) _live.Reset();
}

void PoolManager::Update() {
    if (_failedLoads.empty()) return;
    const int64_t frame = Engine::Time::frameCount();
    std::vector<FailedLoad> due;
    std::erase_if(_failedLoads, [&](FailedLoad& f) {
        // A failure recorded in frame 120 stays in the list during frame 120 and is delivered by
        // the first Update from frame 121 on.
        if (f.frame >= frame) return false;
        due.push_back(std::move(f));
        return true;
    });
    // Callbacks run after the due entries have left _failedLoads. One that starts another failing
    // load appends to that list, which must not be in the middle of a walk.
    for (auto& f : due)
        if (f.finish) CallOut(f.finish, nullptr);
}

// ---- by asset path ----

Object* PoolManager::LoadPrefab(std::string_view assetPath, Transform* parent) {
    const std::string asset = Engine::Ascii::ToLower(assetPath);
    // A path already served by a live pool is answered from the tables, without asking the
    // resource manager.
    if (Pool* pool = nullptr; getPoolByAsset(asset, pool)) return pool->prefab.Get();
    return LoadPrefabSync(asset, parent, true);
}

// Expects a lower-cased path that getPoolByAsset has just failed to resolve. Load passes false for
// warn because it logs the failure itself.
Object* PoolManager::LoadPrefabSync(const std::string& asset, Transform* parent, bool warn) {
    IResourceManager* rm = RuntimeRef::ResourceManager();
    Ref<Object> loaded = rm ? rm->LoadObject(asset) : nullptr;
    if (!IsTemplate(loaded.Get())) {
        if (warn) Debug::LogWarning("[PoolManager] LoadPrefab() load resource from ResourceManager failed : " + asset);
        return nullptr;
    }
    // a pool that already serves the template (spawned by template first) is kept, not replaced
    GetPool(*loaded, parent);
    // May overwrite an entry that an asynchronous load marked as loading. Callers waiting on that
    // entry then get this template on their next check.
    _prefabPools[asset] = AssetEntry{false, loaded};
    return loaded.Get();
}

void PoolManager::LoadPrefabAsync(std::string_view assetPath, TemplateCallback finish, Transform* parent) {
    StartPrefabLoad(Engine::Ascii::ToLower(assetPath), std::move(finish), parent, true);
}

// Picks one of three ways: answer from an existing pool, wait on an existing entry, or start a new
// load. The path must already be lower-cased, or one asset would get two entries.
void PoolManager::StartPrefabLoad(const std::string& asset, TemplateCallback finish, Transform* parent, bool warn) {
    if (Pool* pool = nullptr; getPoolByAsset(asset, pool)) {
        StartRoutine(asyncReturn(pool->prefab, std::move(finish)));
        return;
    }
    auto it = _prefabPools.find(asset);
    // the template of a finished load is gone (its bundle closed with its assets): load it again
    if (it != _prefabPools.end() && !it->second.loading && !it->second.prefab) {
        _prefabPools.erase(it);
        it = _prefabPools.end();
    }
    // The entry is either still loading or has a live template without a usable pool.
    // waitAsyncReturn handles both by looking at the entry again each frame.
    if (it != _prefabPools.end()) {
        StartRoutine(waitAsyncReturn(asset, std::move(finish)));
        return;
    }
    // Marked before the request goes out, so a second call for the path joins this load, and an
    // answer arriving inside LoadAsync already finds the entry.
    _prefabPools[asset] = AssetEntry{true, nullptr};
    auto load = std::make_shared<PendingLoad>();
    load->manager = this;
    load->asset = asset;
    load->parent = parent;
    load->finish = std::move(finish);
    load->warn = warn;
    // Finished loads leave expired weak pointers behind; dropping them here keeps the list from
    // growing with every request.
    std::erase_if(_pendingLoads, [](const std::weak_ptr<PendingLoad>& w) { return w.expired(); });
    _pendingLoads.push_back(load);
    if (IResourceManager* rm = RuntimeRef::ResourceManager()) {
        // The step owns a share of the load, which ties the load's lifetime to how long the
        // resource manager keeps the step.
        rm->LoadAsync(asset, AssetCallback([load](Ref<Object> loaded) {
                          // With the manager gone there is nobody to answer, so the load is just
                          // marked as settled.
                          if (PoolManager* m = load->manager.Get()) m->OnPrefabLoaded(*load, loaded);
                          else load->answered = true;
                      }),
                      false);
    }
    // Cleared before the local share is released. Without a resource manager that share is the
    // last one, so the destructor reports the failure as this function returns.
    load->inCall = false;
}

void PoolManager::OnPrefabLoaded(PendingLoad& load, Ref<Object> loaded) {
    // Covers a second completion as well as a load that Free has already silenced.
    if (load.answered) return;
    load.answered = true;
    Object* tmpl = IsTemplate(loaded.Get()) ? loaded.Get() : nullptr;
    if (tmpl) {
        // If the requested parent was destroyed during the load, its Ref reads none and a new pool
        // goes under the manager instead.
        GetPool(*tmpl, load.parent.Get());
        _prefabPools[load.asset] = AssetEntry{false, loaded};
    } else {
        if (load.warn)
            Debug::LogWarning("[PoolManager] LoadPrefabAsync() load resource from ResourceManager failed : " + load.asset);
        // Erases only an entry still marked as loading. A synchronous load of the same path may
        // have stored a usable template meanwhile, and this failure must not discard it.
        if (auto it = _prefabPools.find(load.asset); it != _prefabPools.end() && it->second.loading) _prefabPools.erase(it);
    }
    if (!load.finish) return;
    // An answer inside the request is put off by a frame, so the caller never sees its callback
    // run before its own call has returned.
    if (load.inCall) StartRoutine(asyncReturn(Ref<Object>(tmpl), load.finish));
    else CallOut(load.finish, tmpl);
}

void PoolManager::OnPrefabAbandoned(PendingLoad& load) {
    // Set although the load is being destroyed, so that its state matches the other ways of
    // settling it.
    load.answered = true;
    if (load.warn)
        Debug::LogWarning("[PoolManager] LoadPrefabAsync() load resource from ResourceManager failed : " + load.asset);
    if (auto it = _prefabPools.find(load.asset); it != _prefabPools.end() && it->second.loading) _prefabPools.erase(it);
    // may run inside the resource manager's teardown of a routine: answered from Update
    if (load.finish) _failedLoads.push_back(FailedLoad{std::move(load.finish), Engine::Time::frameCount()});
}

GameObject* PoolManager::Load(std::string_view assetPath, Transform* parent) {
    const std::string asset = Engine::Ascii::ToLower(assetPath);
    Object* tmpl = nullptr;
    if (Pool* pool = nullptr; getPoolByAsset(asset, pool)) tmpl = pool->prefab.Get();
    else tmpl = LoadPrefabSync(asset, parent, false);
    if (!tmpl) {
        Debug::LogWarning("[PoolManager] Load() load resource from ResourceManager failed : " + asset);
        return nullptr;
    }
    return Spawn(tmpl, parent);
}

void PoolManager::LoadAsync(std::string_view assetPath, GameObjectCallback finish, Transform* parent) {
    const std::string asset = Engine::Ascii::ToLower(assetPath);
    if (Pool* pool = nullptr; getPoolByAsset(asset, pool)) {
        // The instance is taken from the pool at once and only the answer waits a frame. Held as a
        // Ref, it reaches the callback as none if something destroys it in between.
        Ref<GameObject> go = Spawn(pool->prefab.Get(), parent);
        StartRoutine(asyncReturn(go, std::move(finish)));
        return;
    }
    // The callback may run many frames later, so it captures Refs and no raw pointers to the
    // manager or the parent.
    Ref<PoolManager> self(this);
    Ref<Transform> where(parent);
    StartPrefabLoad(asset,
                    TemplateCallback([self, asset, where, finish](Object* tmpl) {
                        PoolManager* m = self.Get();
                        if (!tmpl || !m) {
                            Debug::LogWarning("[PoolManager] LoadAsync() load resource from ResourceManager failed : " + asset);
                            if (finish) CallOut(finish, nullptr);
                            return;
                        }
                        // OnPrefabLoaded has already made the pool by now, so this normally finds
                        // it and the parent has no further effect.
                        Ref<GameObject> go = m->Spawn(tmpl, where.Get());
                        if (finish) CallOut(finish, go.Get());
                    }),
                    parent, false);
}

// ---- routines ----

Routine PoolManager::asyncReturn(Ref<Object> obj, TemplateCallback callback) {
    // Parameters are taken by value because they have to survive this suspension; a reference to a
    // caller's temporary would dangle once the routine resumes.
    co_await Engine::NextFrame{};
    if (callback) CallOut(callback, obj.Get());
}

Routine PoolManager::asyncReturn(Ref<GameObject> obj, GameObjectCallback callback) {
    co_await Engine::NextFrame{};
    if (callback) CallOut(callback, obj.Get());
}

Routine PoolManager::waitAsyncReturn(std::string asset, TemplateCallback callback) {
    // an answer never comes inside the request
    co_await Engine::NextFrame{};
    for (int waited = 0;; ++waited) {
        // Looked up afresh on each check: between two frames the entry can be erased or replaced,
        // which would leave a kept iterator pointing at nothing.
        auto it = _prefabPools.find(asset);
        if (it == _prefabPools.end() || (!it->second.loading && !it->second.prefab)) {
            Debug::LogError("[PoolManager] waitAsyncReturn can not find asset key : " + asset);
            // the load this caller waited for failed: it hears so instead of never
            if (callback) CallOut(callback, nullptr);
            co_return;
        }
        if (!it->second.loading) {
            // The routine ends right after the callback without touching the iterator again, since
            // the callback may change the table.
            if (callback) CallOut(callback, it->second.prefab.Get());
            co_return;
        }
        if (waited >= kWaitFramesBeforeWarning) Debug::LogWarning("[PoolManager] waitAsyncReturn reach max wait frame number");
        co_await Engine::NextFrame{};
    }
}

Routine PoolManager::GC() {
    // A restarted routine begins at the starting rate, whatever an earlier one had settled on.
    _gcPerFrame = kGcPerFrameStart;
    double lastTime = Engine::Time::RealtimeSinceStartup();
    for (;;) {
        // Run once per pass, so links to dead instances are cleared even when no pool has anything
        // to trim.
        PruneLinks();
        // counted per pass, so a pass over no more pools than the rate takes one frame
        int32_t count = 0;
        // a pass works on a snapshot: a pool removed by its own trimming does not disturb it
        for (auto& ref : PoolSnapshot()) {
            // The Ref is checked at the moment of the visit, because the pool may have been
            // destroyed in one of the frames since the snapshot was taken.
            if (Pool* pool = ref.Get(); pool && !pool->removing) pool->GC(false);
            // Dead pools count as visits too. With 25 pools and a rate of 10, the pass handles 10,
            // 10 and 5 pools over three frames.
            if (++count >= _gcPerFrame) {
                count = 0;
                co_await Engine::NextFrame{};
            }
        }
        const double now = Engine::Time::RealtimeSinceStartup();
        // Steers a pass towards about 30 seconds. At a rate of 10, a pass of 31 seconds gives 11
        // and one of 4 seconds gives 9, within the limits of 1 and 100.
        if (now - lastTime > kSlowPassSeconds) _gcPerFrame = std::min(_gcPerFrame + 1, kGcPerFrameMost);
        else _gcPerFrame = std::max(_gcPerFrame - 1, 1);
        lastTime = now;
        // Needed even after an empty pass: with no pools the inner loop never suspends, and this
        // outer loop would then spin without giving the frame back.
        co_await Engine::NextFrame{};
    }
}

// ---- by template ----

GameObject* PoolManager::Spawn(Object* prefab, Transform* parent) {
    // Null is tested separately because an empty _lastTemplate also reads null; comparing alone
    // would let a null prefab through to the dereference below.
    if (!prefab || _lastTemplate.Get() != prefab) {
        if (!IsTemplate(prefab)) {
            Debug::LogWarning("[PoolManager] Spawn can not use as a template : " + NameOf(prefab));
            return nullptr;
        }
        _lastTemplate = prefab;
    }
    // The parent matters only if this call creates the pool. A later spawn with another parent
    // still uses the pool where it stands.
    return GetPool(*prefab, parent).Alloc();
}

int32_t PoolManager::PreCreate(Object* prefab, int32_t count, Transform* parent) {
    if (!IsTemplate(prefab)) {
        Debug::LogWarning("[PoolManager] PreCreate can not use as a template : " + NameOf(prefab));
        return 0;
    }
    // Create raises events whose handlers may destroy the pool, so the loop tests the Ref before
    // each round. A count of zero or less still creates the pool.
    Ref<Pool> pool(&GetPool(*prefab, parent));
    for (int32_t i = 0; i < count && pool; ++i) pool->Create(false);
    return count;
}

bool PoolManager::Recycle(GameObject* instance, bool forceDestroy) {
    // The pool comes from the link table, so callers need not know the template.
    Pool* pool = PoolOf(instance);
    if (!pool) {
        Debug::LogWarning("[PoolManager] Recycle can not find pool for gameobject " + NameOf(instance));
        return false;
    }
    if (forceDestroy) pool->Release(instance);
    else pool->Inactive(instance);
    // True means that a pool was found, not that it accepted the instance: recycling one that is
    // already inactive is refused inside the pool and still returns true.
    return true;
}

bool PoolManager::RecycleAll(Object* prefab, bool forceDestroy) {
    Pool* pool = nullptr;
    if (!getPoolByPrefab(prefab, pool)) {
        Debug::LogWarning("[PoolManager] RecycleAll can not find pool for perfab " + NameOf(prefab));
        return false;
    }
    // InactiveAll runs recycle handlers, and one of them may remove this pool. The Ref decides
    // whether there is still something to release.
    Ref<Pool> keep(pool);
    pool->InactiveAll();
    if (forceDestroy && keep) keep->Release(0);
    return true;
}

int32_t PoolManager::Release(Object* prefab, int32_t count) {
    Pool* pool = nullptr;
    if (!getPoolByPrefab(prefab, pool)) {
        Debug::LogWarning("[PoolManager] Release can not find pool for perfab " + NameOf(prefab));
        return 0;
    }
    return pool->Release(count);
}

int32_t PoolManager::ReleaseSamePrefab(GameObject* instance, int32_t count) {
    Pool* pool = PoolOf(instance);
    if (!pool) {
        Debug::LogWarning("[PoolManager] RecycleAllSamePrefab can not find pool for gameobject " + NameOf(instance));
        return 0;
    }
    return pool->Release(count);
}

bool PoolManager::Destroy(Object* prefab) {
    Pool* pool = nullptr;
    if (!getPoolByPrefab(prefab, pool)) {
        Debug::LogWarning("[PoolManager] Destroy can not find pool for prefab " + NameOf(prefab));
        return false;
    }
    // Takes away the pool and its game object; the template itself is not destroyed.
    return RemovePool(*pool);
}

void PoolManager::SetEvents(Object* prefab, GameObjectCallback onSpawn, GameObjectCallback onRecycle) {
    Pool* pool = nullptr;
    if (!getPoolByPrefab(prefab, pool)) {
        Debug::LogWarning("[PoolManager] SetEvents can not find pool for prefab " + NameOf(prefab));
        if (!IsTemplate(prefab)) return;
        // Created under the manager so that the handlers are in place before the first spawn.
        // Later spawns find this pool, so a parent they name no longer moves it.
        pool = &CreatePool(*prefab, nullptr);
    }
    // Handlers are added, not replaced: calling SetEvents twice for one template runs both
    // callbacks on each spawn. An empty callback is skipped.
    if (onSpawn) pool->ObjectSpawn.Add([onSpawn](Ref<GameObject> go) { onSpawn(go.Get()); });
    if (onRecycle) pool->ObjectRecycle.Add([onRecycle](Ref<GameObject> go) { onRecycle(go.Get()); });
}

int32_t PoolManager::ForceGC() {
    int32_t released = 0;
    // Walks a snapshot because destroying instances can raise events that add or remove pools
    // while the loop runs.
    for (auto& pool : PoolSnapshot())
        if (Pool* p = pool.Get()) released += p->Release(0);
    return released;
}

// ---- counts ----

int32_t PoolManager::ActiveGOSize() const {
    int32_t n = 0;
    for (const auto& [id, pool] : _pools)
        if (pool) n += pool->ActiveGOSize();
    return n;
}

int32_t PoolManager::InactiveGOSize() const {
    int32_t n = 0;
    for (const auto& [id, pool] : _pools)
        if (pool) n += pool->InactiveGOSize();
    return n;
}

std::vector<GameObject*> PoolManager::GetActiveGOs() const {
    // The result holds plain pointers, good until something is destroyed. Use them before running
    // code that may do so.
    std::vector<GameObject*> out;
    for (const auto& [id, pool] : _pools)
        if (pool) for (GameObject* go : pool->ActiveGOs()) out.push_back(go);
    return out;
}

std::vector<GameObject*> PoolManager::GetInactiveGOs() const {
    std::vector<GameObject*> out;
    for (const auto& [id, pool] : _pools)
        if (pool) for (GameObject* go : pool->InactiveGOs()) out.push_back(go);
    return out;
}

std::vector<GameObject*> PoolManager::GetAllGOs() const {
    auto out = GetActiveGOs();
    auto inactive = GetInactiveGOs();
    out.insert(out.end(), inactive.begin(), inactive.end());
    return out;
}

bool PoolManager::IsLoading(std::string_view asset) const {
    // Lower-cased like the keys, so the caller's spelling of the path does not matter.
    auto it = _prefabPools.find(Engine::Ascii::ToLower(asset));
    return it != _prefabPools.end() && it->second.loading;
}

// ---- pools ----

Pool& PoolManager::CreatePool(Object& prefab, Transform* parent) {
    DestroyWarder::RegisterType();
    // The parent's type decides the layout. A null parent fails the cast, so pools placed under
    // the manager get plain transforms.
    const bool ui = dynamic_cast<Engine::RectTransform*>(parent) != nullptr;
    // made as an active root first, so the pool component wakes (and hears its own
    // destruction) even when the parent is switched off
    GameObject& go = GameObject::Create(prefab.Name() + " Pool");
    if (ui) Stretch(go);
    Pool& pool = go.AddComponent<Pool>();
    Ref<PoolManager> self(this);
    Ref<Pool> pr(&pool);
    // Lets a pool destroyed from outside leave the tables as well. When RemovePool itself started
    // the destruction, the second call finds the entries gone and the object already being
    // destroyed, and so changes nothing.
    pool.Destroyed.Add([self](Pool& p) {
        if (PoolManager* m = self.Get()) m->RemovePool(p);
    });
    pool.ObjectCreated.Add([self, pr](Ref<GameObject> instance) {
        // The instance Ref is stored beside its id so that PoolOf can confirm the entry still
        // means the same object.
        if (PoolManager* m = self.Get(); m && pr && instance) m->_poolLinks[instance->GetInstanceID()] = Link{instance, pr};
    });
    pool.ObjectDestroyed.Add([self](Ref<GameObject> instance) {
        if (PoolManager* m = self.Get(); m && instance) m->Unlink(*instance);
    });
    pool.prefab = &prefab;

    GameObject& inactive = GameObject::Create("Inactive", &go);
    GameObject& active = GameObject::Create("Active", &go);
    if (ui) {
        Stretch(inactive);
        Stretch(active);
    }
    Transform* home = parent ? parent : &transform();
    go.SetParent(&home->gameObject(), false);
    pool.InactiveBase = &inactive.transform();
    pool.ActiveBase = &active.transform();
    // Overwrites whatever the id still maps to, which can be a dead pool or one being removed,
    // since getPoolByPrefab treats both as missing.
    _pools[prefab.GetInstanceID()] = pr;
    return pool;
}

bool PoolManager::RemovePool(Pool& pool) {
    // Set first: lookups and the trimming routine skip the pool from here on, and its instances no
    // longer report one by one. Their links are dropped together below.
    pool.removing = true;
    const Ref<Object> tmpl = pool.prefab;
    size_t found = std::erase_if(_prefabPools, [&](const auto& entry) {
        // Entries still loading are kept, because the load in progress has yet to settle them.
        return !entry.second.loading && entry.second.prefab == tmpl;
    });
    if (found > 1) Debug::LogWarning("[PoolManager] RemovePool() multiple keys found _prefabPools");
    // Matched by the pool and not by template id. If a replacement has already been registered
    // under the same id, removing the old pool leaves it in place.
    found = std::erase_if(_pools, [&](const auto& entry) { return entry.second.Get() == &pool; });
    if (found > 1) Debug::LogWarning("[PoolManager] RemovePool() multiple keys found in _pools");
    std::erase_if(_poolLinks, [&](const auto& entry) { return entry.second.pool.Get() == &pool; });
    // The pool may be here because its game object is already being destroyed, in which case a
    // second request is not made.
    if (!pool.gameObject().IsBeingDestroyed()) Engine::Destroy(&pool.gameObject());
    return true;
}

Pool& PoolManager::GetPool(Object& prefab, Transform* parent) {
    if (Pool* pool = nullptr; getPoolByPrefab(&prefab, pool)) return *pool;
    return CreatePool(prefab, parent);
}

bool PoolManager::getPoolByAsset(std::string_view asset, Pool*& pool) const {
    // Expects a lower-cased path, as the keys are. The output argument is left untouched on
    // failure.
    auto it = _prefabPools.find(asset);
    if (it == _prefabPools.end() || it->second.loading || !it->second.prefab) return false;
    return getPoolByPrefab(it->second.prefab.Get(), pool);
}

bool PoolManager::getPoolByPrefab(const Object* prefab, Pool*& pool) const {
    if (!prefab) return false;
    auto it = _pools.find(prefab->GetInstanceID());
    // A pool being removed counts as missing, so a spawn during its teardown gets a new pool and
    // not the dying one.
    if (it == _pools.end() || !it->second || it->second->removing) return false;
    pool = it->second.Get();
    return true;
}

Pool* PoolManager::PoolOf(const GameObject* instance) const {
    if (!instance) return nullptr;
    auto it = _poolLinks.find(instance->GetInstanceID());
    // The id alone is not enough: the stored Ref must still lead to this very object, which
    // rejects an entry left over from a destroyed instance.
    if (it == _poolLinks.end() || it->second.instance.Get() != instance) return nullptr;
    Pool* pool = it->second.pool.Get();
    return pool && !pool->removing ? pool : nullptr;
}

void PoolManager::Unlink(GameObject& instance) {
    const bool removed = _poolLinks.erase(instance.GetInstanceID()) > 0;
    if (debug) Debug::Log("Remove GameObject '" + instance.Name() + "' returns " + (removed ? "True" : "False"));
}

// Until the next pass runs this, such entries remain in the table and are included in AllGOSize.
void PoolManager::PruneLinks() {
    // instances whose warder never woke (never switched on) and were destroyed from outside
    std::erase_if(_poolLinks, [](const auto& entry) { return !entry.second.instance || !entry.second.pool; });
}

// Holds Refs, not pointers, so a pool destroyed during the walk reads none and the caller can skip
// it.
std::vector<Ref<Pool>> PoolManager::PoolSnapshot() const {
    std::vector<Ref<Pool>> out;
    out.reserve(_pools.size());
    for (const auto& [id, pool] : _pools)
        if (pool) out.push_back(pool);
    return out;
}

}  // namespace Kelo
