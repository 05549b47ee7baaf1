#include "pool/Pool.h"

#include <algorithm>

#include "platform/assets/DocumentAsset.h"
#include "platform/assets/TemplateInstantiator.h"
#include "platform/engine/Debug.h"
#include "platform/engine/Time.h"
#include "pool/DestroyWarder.h"
#include "pool/PoolManager.h"
#include "pool/PoolManagerExt.h"
#include "pool/detail/CallOut.h"

namespace Kelo {

using Engine::Debug;
using Engine::GameObject;
using Engine::Ref;
using detail::Raise;

namespace {

constexpr double kIdleBeforeTrim = 30;      // seconds without use before the reserve shrinks
constexpr double kIdleBeforeRemove = 300;   // seconds an empty pool lives on
constexpr int32_t kTrimShare = 5;           // a trim takes a fifth of the reserve ...
constexpr int32_t kTrimMost = 5;            // ... and at most this many

double Now() { return Engine::Time::RealtimeSinceStartup(); }

// The text of a debug line is built only when the switch is on: these sit on every spawn and
// recycle.
#define KELO_POOL_DEBUG(text)                      \
    do {                                           \
        if (PoolManager::debug) Debug::Log(text);  \
    } while (false)

// Runs the clone's own Awake and OnEnable, which may destroy it at once.
Ref<GameObject> Clone(Engine::Object& source) {
    if (auto* tmpl = dynamic_cast<Engine::GameObjectTemplate*>(&source))
        return Ref<GameObject>(&Engine::InstantiateTemplate(*tmpl));
    if (auto* live = dynamic_cast<GameObject*>(&source)) return Ref<GameObject>(&Engine::Instantiate(*live));
    return nullptr;
}

bool Contains(const std::vector<Ref<GameObject>>& list, const GameObject& go) {
    return std::any_of(list.begin(), list.end(), [&](const Ref<GameObject>& r) { return r.Get() == &go; });
}

bool Erase(std::vector<Ref<GameObject>>& list, const GameObject& go) {
    auto it = std::find_if(list.begin(), list.end(), [&](const Ref<GameObject>& r) { return r.Get() == &go; });
    if (it == list.end()) return false;
    list.erase(it);
    return true;
}

void DropDead(std::vector<Ref<GameObject>>& list) {
    std::erase_if(list, [](const Ref<GameObject>& r) { return !r; });
}

}  // namespace

// Idle time counts from the pool's creation: a pool made late in a long session is not trimmed away
// before its first use.
Pool::Pool() : _lastActiveTime(Now()) {
    _onWarderDestroyed = [self = Ref<Pool>(this)](DestroyWarder& warder) {
        if (Pool* pool = self.Get()) pool->OnInstanceDestroyed(warder);
    };
}

std::vector<GameObject*> Pool::ActiveGOs() const {
    std::vector<GameObject*> out;
    out.reserve(_activeGameObjects.size());
    for (const auto& r : _activeGameObjects)
        if (GameObject* go = r.Get()) out.push_back(go);
    return out;
}

std::vector<GameObject*> Pool::InactiveGOs() const {
    std::vector<GameObject*> out;
    out.reserve(_inactiveGameObjects.size());
    for (auto it = _inactiveGameObjects.rbegin(); it != _inactiveGameObjects.rend(); ++it)
        if (GameObject* go = it->Get()) out.push_back(go);
    return out;
}

std::string Pool::TemplateName() const { return prefab ? prefab->Name() : std::string(); }

GameObject* Pool::Create(bool active) {
    Engine::Object* source = prefab.Get();
    if (!source) return nullptr;
    Ref<Pool> self(this);
    Ref<GameObject> made = Clone(*source);
    if (!made) return nullptr;
    KELO_POOL_DEBUG("Pool.Create   " + made->Name());
    if (!self) return made.Get();  // the clone's Awake removed this pool: the instance is nobody's

    DestroyWarder* warder = made->GetComponent<DestroyWarder>();  // a clone of an instance has one
    if (!warder) warder = &made->AddComponent<DestroyWarder>();
    warder->Destroyed.Add(_onWarderDestroyed);
    Raise(ObjectCreated, made);
    if (!self || !made) return made.Get();

    if (active) {
        Active(*made);
    } else {
        InactiveInternal(*made);
        if (self) updateFree();
    }
    if (!self) return made.Get();
    _lastActiveTime = Now();
    return made.Get();
}

GameObject* Pool::Alloc() {
    Ref<Pool> self(this);
    Ref<GameObject> go;
    if (!HasUsableInactive()) {
        go = Create(true);
    } else {
        // an instance that destroys itself as it is switched on is not replaced: the caller
        // hears none, as from a Create whose clone did the same
        go = Pop();
        if (self) updateAlloc();
    }
    if (!self || !go) return go.Get();
    Raise(ObjectSpawn, go);
    return go.Get();
}

GameObject* Pool::Pop() {
    GameObject* go = TakeInactive();
    if (!go) return nullptr;
    KELO_POOL_DEBUG("Pool.Pop   " + std::to_string(InactiveGOSize()) + ", " + go->Name());
    Ref<GameObject> g(go);
    Active(*go);
    return g.Get();
}

bool Pool::HasUsableInactive() const {
    return std::any_of(_inactiveGameObjects.rbegin(), _inactiveGameObjects.rend(), [](const Ref<GameObject>& r) {
        GameObject* go = r.Get();
        return go && !Engine::IsPendingDestroy(go) && !go->IsBeingDestroyed();
    });
}

void Pool::Active(GameObject& go) {
    Ref<GameObject> g(&go);
    Ref<Pool> self(this);
    Place(go, ActiveBase);
    if (!self || !g) return;
    _activeGameObjects.emplace_back(g);
    KELO_POOL_DEBUG("_activeGameObjects.Add   " + std::to_string(ActiveGOSize()) + ", " + go.Name());
    go.SetActive(true);
}

void Pool::Inactive(GameObject* go) {
    if (!go) return;
    KELO_POOL_DEBUG("Pool.Inactive   " + std::to_string(InactiveGOSize()) + ", " + go->Name());
    if (!RemoveActive(*go)) {
        // recycled twice, or recycled from inside its own recycling: pushing it again would hand
        // the same instance out twice
        if (IsInactive(*go)) Debug::LogWarning("[Pool] Inactive: try to recycle a GameObject that is already inactive, " + go->Name());
        else Debug::LogWarning("[Pool] Inactive: try to recycle a GameObject that not found in active list, " + go->Name());
        return;
    }
    Ref<Pool> self(this);
    InactiveInternal(*go);
    if (self) updateFree();
}

void Pool::InactiveInternal(GameObject& go) {
    Ref<GameObject> g(&go);
    Ref<Pool> self(this);
    Raise(ObjectRecycle, g);
    // destroyed or released by a handler: it never reaches the reserve
    if (!self || !g || Engine::IsPendingDestroy(&go)) return;
    Place(go, InactiveBase);
    if (!self || !g) return;
    go.SetActive(false);
    if (!self || !g) return;
    _inactiveGameObjects.emplace_back(g);
    KELO_POOL_DEBUG("_activeGameObjects.InactiveInternal(go)   " + std::to_string(ActiveGOSize()) + ", " + go.Name());
}

void Pool::InactiveAll() {
    KELO_POOL_DEBUG("Pool.InactiveAll   " + std::to_string(InactiveGOSize()));
    Ref<Pool> self(this);
    // a snapshot: instances spawned by the recycle handlers stay active
    auto snapshot = _activeGameObjects;
    for (auto it = snapshot.rbegin(); it != snapshot.rend(); ++it) {
        GameObject* go = it->Get();
        if (!go || !RemoveActive(*go)) continue;
        InactiveInternal(*go);
        if (!self) return;
    }
}

int32_t Pool::Release(int32_t count) {
    if (count == 0 || count > InactiveGOSize()) count = InactiveGOSize();
    Ref<Pool> self(this);
    int32_t released = 0;
    for (int32_t i = 0; i < count; ++i) {
        GameObject* go = TakeInactive();
        if (!go) break;
        KELO_POOL_DEBUG("Pool.Release   count: " + std::to_string(count) + ", " + std::to_string(InactiveGOSize()) + ", " +
                  go->Name());
        Ref<GameObject> g(go);
        // reported here rather than by the warder, which never woke on an instance that was
        // never switched on
        Forget(*go);
        Raise(ObjectDestroyed, g);
        if (g) Engine::Destroy(g.Get());
        ++released;
        if (!self) break;
    }
    return released;
}

void Pool::Release(GameObject* go) {
    if (!go) {
        Debug::LogWarning("[Pool] Release: try to release a null GameObject");
        return;
    }
    Ref<GameObject> g(go);
    Ref<Pool> self(this);
    Raise(ObjectRecycle, g);
    if (!self || !g) return;  // a handler destroyed it: its warder reported that
    if (!RemoveActive(*go)) {
        Debug::LogWarning("[Pool] Release: try to release a GameObject that not found in active list, " + go->Name());
        if (RemoveInactive(*go)) Debug::LogError("[Pool] Release: try to release a inactive GameObject, " + go->Name());
    }
    Forget(*go);
    Raise(ObjectDestroyed, g);
    if (!g) return;
    KELO_POOL_DEBUG("Pool.Release(go)   " + std::to_string(self ? InactiveGOSize() : 0) + ", " + go->Name());
    Engine::Destroy(go);
}

int32_t Pool::GC(bool force) {
    DropDead(_activeGameObjects);
    DropDead(_inactiveGameObjects);
    const double idle = Now() - _lastActiveTime;
    if (_inactiveGameObjects.empty()) {
        if (idle > kIdleBeforeRemove && _activeGameObjects.empty()) {
            if (Engine::Object* tmpl = prefab.Get()) {
                KELO_POOL_DEBUG("Pool.GC Destroy() " + tmpl->Name());
                PoolManagerExt::Destroy(tmpl);
            } else if (PoolManager* manager = PoolManager::Existing()) {
                // the template is gone (its bundle closed with its assets): nothing can use this pool
                manager->RemovePool(*this);
            }
        }
    } else if (force) {
        Release(0);
    } else if (idle > kIdleBeforeTrim) {
        int32_t n = std::min(InactiveGOSize() / kTrimShare, kTrimMost);
        Ref<Pool> self(this);
        Release(n == 0 ? 1 : n);
        if (self) _lastActiveTime = Now();
    }
    return 0;
}

void Pool::updateAlloc() {
    ++_allocCount;
    _lastActiveTime = Now();
}

void Pool::updateFree() {
    ++_freeCount;
    _lastActiveTime = Now();
}

void Pool::OnDestroy() {
    // instances moved out of this pool's objects outlive it; their warders must not call back
    for (auto& r : _activeGameObjects)
        if (r) Forget(*r);
    for (auto& r : _inactiveGameObjects)
        if (r) Forget(*r);
    Raise(Destroyed, *this);
}

void Pool::OnInstanceDestroyed(DestroyWarder& warder) {
    GameObject& go = warder.gameObject();
    // the pool's own objects are going (removal, or a script destroying them): the pool's
    // removal forgets every instance at once
    if (removing || gameObject().IsBeingDestroyed()) {
        KELO_POOL_DEBUG("Pool.Create OnDestroy where removing flag is true");
        return;
    }
    // the lists are settled before anybody hears of it; taken off the reserve, so Alloc never
    // hands out a destroyed instance
    bool wasInactive = RemoveInactive(go);
    RemoveActive(go);
    if (wasInactive) Debug::LogError("[Pool] try to destroy an inactive GameObject, " + go.Name());
    Raise(ObjectDestroyed, Ref<GameObject>(&go));
}

void Pool::Forget(GameObject& go) {
    if (auto* warder = go.GetComponent<DestroyWarder>()) warder->Destroyed.Remove(_onWarderDestroyed);
}

bool Pool::IsActive(const GameObject& go) const { return Contains(_activeGameObjects, go); }
bool Pool::IsInactive(const GameObject& go) const { return Contains(_inactiveGameObjects, go); }
bool Pool::RemoveActive(const GameObject& go) { return Erase(_activeGameObjects, go); }
bool Pool::RemoveInactive(const GameObject& go) { return Erase(_inactiveGameObjects, go); }

GameObject* Pool::TakeInactive() {
    for (size_t i = _inactiveGameObjects.size(); i-- > 0;) {
        GameObject* go = _inactiveGameObjects[i].Get();
        if (!go) {
            _inactiveGameObjects.erase(_inactiveGameObjects.begin() + static_cast<std::ptrdiff_t>(i));
            continue;
        }
        // a deferred destruction is under way: its warder reports it at the end of the frame
        if (Engine::IsPendingDestroy(go) || go->IsBeingDestroyed()) continue;
        _inactiveGameObjects.erase(_inactiveGameObjects.begin() + static_cast<std::ptrdiff_t>(i));
        return go;
    }
    return nullptr;
}

namespace {
// Siblings with the same local pose have the same world pose: moving between them keeps the
// world position with the local values alone (the common move between the two containers).
bool SameWorldPose(const GameObject* a, const GameObject& b) {
    if (!a || a->parent() != b.parent()) return false;
    const Engine::Transform& ta = a->transform();
    const Engine::Transform& tb = b.transform();
    return ta.localPosition() == tb.localPosition() && ta.localRotation() == tb.localRotation() &&
           ta.localScale() == tb.localScale();
}
}  // namespace

void Pool::Place(GameObject& go, const Ref<Engine::Transform>& container) {
    Engine::Transform* parent = container.Get();
    if (!parent) return;
    GameObject& target = parent->gameObject();
    if (go.parent() == &target) return;
    // a user-interface instance keeps its layout values, any other its world position
    const bool keepWorld = !go.transform().AsRect() && !SameWorldPose(go.parent(), target);
    go.SetParent(&target, keepWorld);
}

}  // namespace Kelo
