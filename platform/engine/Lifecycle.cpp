// Activation, the lifecycle callbacks and destruction of objects and components.
#include <algorithm>
#include <string>

#include "platform/engine/Debug.h"
#include "platform/engine/GameObject.h"
#include "platform/engine/Scene.h"
#include "platform/engine/SceneAccess.h"
#include "platform/engine/Transform.h"
#include "platform/engine/detail/Lifecycle.h"
#include "platform/engine/detail/World.h"

namespace Engine {

using detail::AsBehaviour;
using detail::ScratchSnapshot;
using detail::W;

using detail::Lifecycle;
using ObjectKiller = detail::ObjectAccess;

// Components that are not Behaviours are passed over, as AsBehaviour gives null for them.
void EngineAccess::RegisterComponent(Component& c) {
    if (auto* b = AsBehaviour(&c)) Lifecycle::Register(*b);
}

// On an inactive object nothing runs yet; RefreshActive activates the component when the object
// turns active.
void EngineAccess::AfterAttach(GameObject& go, Component& c) {
    if (go.activeInHierarchy()) Lifecycle::Activate(c);
}

// Takes ownership on every path, but the returned reference is not always the component passed in.
// A refused Transform yields the one already there, and a component added during destruction comes
// back already killed, held only by the graveyard.
Component& GameObject::Attach(std::unique_ptr<Component> c) {
    c->_gameObject = this;
    Component& ref = *c;
    if (EngineAccess::IsTransform(*c)) {
        auto* t = static_cast<Transform*>(c.get());
        if (_transform) {
            // The one pair that gets past this test is a RectTransform arriving on a plain
            // Transform. Plain on plain, plain on rect and rect on rect are refused.
            if (_transform->AsRect() || !t->AsRect()) {
                Debug::LogError("Can't add a second Transform to '" + Name() + "'");
                c->_gameObject = nullptr;
                W().graveyard.push_back(std::move(c));
                return *_transform;
            }
            // A RectTransform replaces the plain Transform, keeping its values.
            t->Transform::CopyAuthoredFields(*_transform);
            // The old Transform is at index 0 because the first one is inserted at the front.
            // Killing it nulls its Refs, while the graveyard keeps its memory for callers still
            // using it.
            ObjectKiller::Kill(*_components[0]);
            W().graveyard.push_back(std::move(_components[0]));
            _components[0] = std::move(c);
        } else {
            _components.insert(_components.begin(), std::move(c));
        }
        _transform = t;
        if (auto* rt = t->AsRect()) rt->AdoptLocalPosition();
        return ref;
    }
    if (_destroying) {
        // it would miss the teardown that is already past it and outlive its object half-registered
        Debug::LogError("Can't add a component to '" + Name() + "' while it is being destroyed");
        ObjectKiller::Kill(*c);
        W().graveyard.push_back(std::move(c));
        return ref;
    }
    // Ownership moves into the list before registration and activation, so callbacks already find
    // the component on its object. `ref` stays valid because moving the unique_ptr does not move
    // the component.
    _components.push_back(std::move(c));
    EngineAccess::RegisterComponent(ref);
    EngineAccess::AfterAttach(*this, ref);
    return ref;
}

void GameObject::SetActive(bool value) {
    if (_activeSelf == value) return;
    _activeSelf = value;
    // Under an inactive parent, SetActive(true) only records the wish: false && true is still
    // false, so RefreshActive returns without callbacks. An object with no parent counts as having
    // an active one.
    RefreshActive(_parent ? _parent->_activeInHierarchy : true);
}

// Computes the effective state from the parent's state and this object's own flag. If it is
// unchanged the whole subtree is skipped, since children depend on this object only through that
// value.
void GameObject::RefreshActive(bool parentActive) {
    bool now = parentActive && _activeSelf;
    if (now == _activeInHierarchy) return;
    // Stored before any callback runs, so callbacks read the new state and `settled` can detect a
    // nested flip by comparing with `now`.
    _activeInHierarchy = now;
    if (_destroying) return;
    KeepAlive keep;
    // Callbacks may destroy or re-parent what this walks, or flip this object back; a nested flip
    // or a destruction has settled everything the rest of this walk would touch.
    auto settled = [this, now] { return _destroying || _activeInHierarchy != now; };
    // Most objects hold only components that hear nothing here (awake plain components such as
    // the Transform): found without a snapshot, as nothing runs while looking.
    const bool anyToCall = std::any_of(_components.begin(), _components.end(), [now](const auto& c) {
        // Behaviours hear both directions; other components matter only on activation, and only
        // until they have awoken.
        return !c->_retired && (EngineAccess::IsBehaviour(*c) || (now && !c->_awoken));
    });
    if (anyToCall) {
        ScratchSnapshot<Component> components(_components);
        for (size_t i = 0; i < components.size(); ++i) {
            Component* c = components[i];
            if (!c) continue;
            if (now) {
                Lifecycle::Activate(*c);
            } else if (auto* b = AsBehaviour(c)) {
                Lifecycle::Disable(*b);
                // Checked before routines are stopped: if the disable callback switched the object
                // back on, stopping them now would also end routines started by that nested
                // activation.
                if (settled()) return;
                if (!b->IsDestroyed()) detail::StopRoutinesOf(*b);  // deactivating an object stops its routines
            }
            if (settled()) return;
        }
    }
    if (_children.empty()) return;
    ScratchSnapshot<GameObject> children(_children);
    for (size_t i = 0; i < children.size(); ++i) {
        GameObject* ch = children[i];
        // A child that a callback moved elsewhere no longer takes its state from this object.
        if (!ch || ch->_parent != this) continue;
        ch->RefreshActive(now);
        if (settled()) return;
    }
}

// ---- destruction ----

struct detail::Destroyer {
    // Retires the children before the object's own components. The flag is set first, so a
    // callback that destroys the same object again finds the tree already being retired and
    // returns.
    static void RetireTree(GameObject& go) {
        if (go._destroying) return;
        go._destroying = true;
        for (size_t i = 0; i < go._children.size(); ++i) RetireTree(*go._children[i]);
        // OnDestroy may remove a sibling at once, so walk a snapshot (the caller holds a KeepAlive)
        ScratchSnapshot<Component> components(go._components);
        // Runs backwards: three components are visited as 2, 1, 0, which leaves the Transform at
        // the front for last. With none the loop ends at once.
        for (size_t i = components.size(); i-- > 0;)
            if (Component* c = components[i]) Lifecycle::Retire(*c);
    }
    // A deferred request for anything killed here ends with it.
    static void KillTree(GameObject& go) {
        auto& pending = W().pendingSet;
        for (auto& ch : go._children) KillTree(*ch);
        for (auto& c : go._components) {
            // Taking the id out of the set cancels the request; ProcessPendingDestroy checks the
            // set before destroying, so the entry still in its list does no harm.
            if (!pending.empty()) pending.erase(c->GetInstanceID());
            ObjectKiller::Kill(*c);
        }
        if (!pending.empty()) pending.erase(go.GetInstanceID());
        ObjectKiller::Kill(go);
    }
    // Does by hand the bookkeeping for removal without going through Lifecycle::Retire. The whole
    // tree is flagged, its routines stopped and its behaviours unregistered before anything is
    // killed.
    static void Discard(GameObject& go) {
        go.Walk([](GameObject& g) {
            g._destroying = true;
            for (auto& c : g._components) {
                c->_retired = true;
                if (auto* b = AsBehaviour(c.get())) {
                    b->_enableDelivered = false;
                    detail::StopRoutinesOf(*b);
                    Lifecycle::Unregister(*b);
                }
            }
        });
        KillTree(go);
        if (auto owned = go.TakeFromOwner()) W().graveyard.push_back(std::move(owned));
    }
    static void DestroyObject(GameObject& go) {
        if (go.IsDestroyed()) return;
        // Read before RetireTree sets the flag. When OnDestroy destroys its own object, the nested
        // call sees false here and returns, and the outer call does the killing and burying once.
        bool first = !go._destroying;
        RetireTree(go);
        if (!first) return;
        KillTree(go);
        if (auto owned = go.TakeFromOwner()) W().graveyard.push_back(std::move(owned));
    }
    static void DestroyComponent(Component& c) {
        if (c.IsDestroyed()) return;
        GameObject& go = *c._gameObject;
        if (&c == static_cast<Component*>(go._transform)) {
            Debug::LogError("Can't destroy the Transform of '" + go.Name() + "'; destroy the object instead");
            return;
        }
        // Retire comes first, while the component still reads as alive and its Refs still resolve.
        Lifecycle::Retire(c);
        W().pendingSet.erase(c.GetInstanceID());
        ObjectKiller::Kill(c);
        // Searched for only now, since callbacks in Retire may have changed the list or already
        // removed this component through a nested destroy.
        auto it = std::find_if(go._components.begin(), go._components.end(), [&](auto& p) { return p.get() == &c; });
        if (it != go._components.end()) {
            W().graveyard.push_back(std::move(*it));
            go._components.erase(it);
        }
    }
};

using detail::Destroyer;

void DestroyImmediate(Object* obj) {
    if (!obj || obj->IsDestroyed()) return;
    // Keeps the memory of `obj` past this call when an outer hold exists; otherwise the graveyard
    // is emptied when this hold ends.
    KeepAlive keep;
    W().pendingSet.erase(obj->GetInstanceID());
    if (auto* go = dynamic_cast<GameObject*>(obj)) Destroyer::DestroyObject(*go);
    else if (auto* c = dynamic_cast<Component*>(obj)) Destroyer::DestroyComponent(*c);
    else Debug::LogError("DestroyImmediate of an object that is neither a scene object nor a component: " + obj->Name());
}

void detail::DiscardWithoutCallbacks(GameObject& go) {
    KeepAlive keep;
    Destroyer::Discard(go);
}

// Runs with the depth still at 1 and lowers it last, so a KeepAlive taken inside a destructor
// counts as nested and does not start a second release.
void KeepAlive::ReleaseOutermost() {
    auto& w = W();
    // Nothing is freed in this case. The objects wait in heldOverFrame until ReleaseHeldOverFrame
    // hands them back to the graveyard.
    if (_until == Until::FrameEnds) {
        for (auto& o : w.graveyard) w.heldOverFrame.push_back(std::move(o));
        w.graveyard.clear();
    } else {
        // Still held while freeing: what the destructors destroy joins the next round.
        constexpr int kRounds = 16;
        for (int round = 0; round < kRounds && !w.graveyard.empty(); ++round) {
            // Moved to a local first, so a destructor that buries more objects appends to the
            // graveyard and not to the vector being cleared.
            auto dead = std::move(w.graveyard);
            w.graveyard.clear();
            dead.clear();
        }
        if (!w.graveyard.empty())
            Debug::LogError("Destructors kept destroying objects for " + std::to_string(kRounds) + " rounds; " +
                            std::to_string(w.graveyard.size()) + " left to free at the next release");
    }
    --detail::keepDepth;
}

// Frees nothing itself: the objects go when the outermost hold next ends, so call it while a
// KeepAlive is held.
void detail::ReleaseHeldOverFrame() {
    auto& w = W();
    for (auto& o : w.heldOverFrame) w.graveyard.push_back(std::move(o));
    w.heldOverFrame.clear();
}

void Destroy(Object* obj) {
    if (!obj || obj->IsDestroyed()) return;
    auto& w = W();
    // A second request for the same object fails to insert and is dropped. Until the queue is
    // processed the object keeps running and IsDestroyed stays false.
    if (!w.pendingSet.insert(obj->GetInstanceID()).second) return;
    w.pendingDestroy.emplace_back(obj);
}

bool IsPendingDestroy(const Object* obj) { return obj && IsPendingDestroyById(obj->GetInstanceID()); }
bool IsPendingDestroyById(uint64_t instanceId) {
    const auto& pending = W().pendingSet;
    return !pending.empty() && pending.count(instanceId) != 0;
}

void detail::ProcessPendingDestroy() {
    auto& w = W();
    KeepAlive keep;
    // Destruction may queue more (a manager releasing its object); bounded so a loop cannot hang.
    constexpr int kRounds = 64;
    for (int round = 0; round < kRounds && !w.pendingDestroy.empty(); ++round) {
        // Taken out whole, so requests made by callbacks collect in the emptied list and form the
        // next round.
        auto batch = std::move(w.pendingDestroy);
        w.pendingDestroy.clear();
        for (auto& r : batch)
            if (auto* o = r.Get(); o && w.pendingSet.count(o->GetInstanceID())) DestroyImmediate(o);
    }
    // what is still asked for waits for the next frame instead of being dropped
    std::vector<Ref<Object>> left;
    // Rebuilt from the remaining list so that set and list agree again; dead objects and repeated
    // ids drop out on the way.
    w.pendingSet.clear();
    for (auto& r : w.pendingDestroy)
        if (Object* o = r.Get(); o && w.pendingSet.insert(o->GetInstanceID()).second) left.push_back(r);
    w.pendingDestroy = std::move(left);
    if (!w.pendingDestroy.empty())
        Debug::LogError("Destroy requests kept coming for " + std::to_string(kRounds) + " rounds at the end of the frame; " +
                        std::to_string(w.pendingDestroy.size()) + " left for the next frame");
}

void detail::ClearPendingDestroy() {
    W().pendingSet.clear();
    W().pendingDestroy.clear();
}

void Behaviour::SetEnabled(bool value) {
    if (_enabled == value) return;
    // The flag is kept even when no callback follows, so a behaviour enabled on an inactive object
    // takes effect once that object is activated.
    _enabled = value;
    if (IsDestroyed() || !gameObject().activeInHierarchy() || gameObject().IsBeingDestroyed()) return;
    KeepAlive keep;
    if (value) detail::Lifecycle::Activate(*this);
    else detail::Lifecycle::Disable(*this);
}

bool Behaviour::isActiveAndEnabled() const {
    return _enabled && !IsDestroyed() && gameObject().activeInHierarchy() && !gameObject().IsBeingDestroyed();
}

}  // namespace Engine
