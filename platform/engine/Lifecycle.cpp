// Activation, the lifecycle callbacks and destruction of objects and components.
#include <algorithm>

#include "platform/engine/Debug.h"
#include "platform/engine/GameObject.h"
#include "platform/engine/Scene.h"
#include "platform/engine/SceneAccess.h"
#include "platform/engine/Transform.h"
#include "platform/engine/detail/Lifecycle.h"
#include "platform/engine/detail/World.h"

namespace Engine {

using detail::AsBehaviour;
using detail::Snapshot;
using detail::TakeFrom;
using detail::W;

using detail::Lifecycle;
using ObjectKiller = detail::ObjectAccess;

void EngineAccess::RegisterComponent(Component& c) {
    if (auto* b = AsBehaviour(&c)) Lifecycle::Register(*b);
}

void EngineAccess::AfterAttach(GameObject& go, Component& c) {
    if (go.activeInHierarchy()) Lifecycle::Activate(c);
}

Component& GameObject::Attach(std::unique_ptr<Component> c) {
    c->_gameObject = this;
    Component& ref = *c;
    if (auto* t = dynamic_cast<Transform*>(c.get())) {
        if (_transform) {
            if (dynamic_cast<RectTransform*>(_transform) || !dynamic_cast<RectTransform*>(t)) {
                Debug::LogError("Can't add a second Transform to '" + Name() + "'");
                c->_gameObject = nullptr;
                W().graveyard.push_back(std::move(c));
                return *_transform;
            }
            // A RectTransform replaces the plain Transform, keeping its values.
            t->Transform::CopyAuthoredFields(*_transform);
            ObjectKiller::Kill(*_components[0]);
            W().graveyard.push_back(std::move(_components[0]));
            _components[0] = std::move(c);
        } else {
            _components.insert(_components.begin(), std::move(c));
        }
        _transform = t;
        if (auto* rt = dynamic_cast<RectTransform*>(t)) rt->AdoptLocalPosition();
        return ref;
    }
    if (_destroying) {
        // it would miss the teardown that is already past it and outlive its object half-registered
        Debug::LogError("Can't add a component to '" + Name() + "' while it is being destroyed");
        ObjectKiller::Kill(*c);
        W().graveyard.push_back(std::move(c));
        return ref;
    }
    _components.push_back(std::move(c));
    EngineAccess::RegisterComponent(ref);
    EngineAccess::AfterAttach(*this, ref);
    return ref;
}

void GameObject::SetActive(bool value) {
    if (_activeSelf == value) return;
    _activeSelf = value;
    RefreshActive(_parent ? _parent->_activeInHierarchy : true);
}

void GameObject::RefreshActive(bool parentActive) {
    bool now = parentActive && _activeSelf;
    if (now == _activeInHierarchy) return;
    _activeInHierarchy = now;
    if (_destroying) return;
    detail::DestroyScope keepAlive;
    // Callbacks may destroy or re-parent what this walks, or flip this object back; a nested flip
    // or a destruction has settled everything the rest of this walk would touch.
    auto settled = [this, now] { return _destroying || _activeInHierarchy != now; };
    auto components = Snapshot<Component>(_components);
    for (auto& r : components) {
        Component* c = r.Get();
        if (!c) continue;
        if (now) {
            Lifecycle::Activate(*c);
        } else if (auto* b = AsBehaviour(c)) {
            Lifecycle::Disable(*b);
            if (settled()) return;
            if (!b->IsDestroyed()) detail::StopRoutinesOf(*b);  // deactivating an object stops its routines
        }
        if (settled()) return;
    }
    auto children = Snapshot<GameObject>(_children);
    for (auto& r : children) {
        GameObject* ch = r.Get();
        if (!ch || ch->_parent != this) continue;
        ch->RefreshActive(now);
        if (settled()) return;
    }
}

// ---- destruction ----

struct detail::Destroyer {
    static void RetireTree(GameObject& go) {
        if (go._destroying) return;
        go._destroying = true;
        for (size_t i = 0; i < go._children.size(); ++i) RetireTree(*go._children[i]);
        // OnDestroy may remove a sibling at once, so walk a snapshot
        auto components = Snapshot<Component>(go._components);
        for (size_t i = components.size(); i-- > 0;)
            if (Component* c = components[i].Get()) Lifecycle::Retire(*c);
    }
    static void KillTree(GameObject& go) {
        for (auto& ch : go._children) KillTree(*ch);
        for (auto& c : go._components) ObjectKiller::Kill(*c);
        ObjectKiller::Kill(go);
    }
    static void DestroyObject(GameObject& go) {
        if (go.IsDestroyed()) return;
        bool first = !go._destroying;
        RetireTree(go);
        if (!first) return;
        KillTree(go);
        std::unique_ptr<GameObject> owned =
            go._parent ? TakeFrom(go._parent->_children, &go) : TakeFrom(SceneAccess::Roots(*go._scene), &go);
        if (owned) W().graveyard.push_back(std::move(owned));
    }
    static void DestroyComponent(Component& c) {
        if (c.IsDestroyed()) return;
        GameObject& go = *c._gameObject;
        if (&c == static_cast<Component*>(go._transform)) {
            Debug::LogError("Can't destroy the Transform of '" + go.Name() + "'; destroy the object instead");
            return;
        }
        Lifecycle::Retire(c);
        ObjectKiller::Kill(c);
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
    detail::DestroyScope scope;
    W().pendingSet.erase(obj->GetInstanceID());
    if (auto* go = dynamic_cast<GameObject*>(obj)) Destroyer::DestroyObject(*go);
    else if (auto* c = dynamic_cast<Component*>(obj)) Destroyer::DestroyComponent(*c);
    else Debug::LogError("DestroyImmediate of an object that is neither a scene object nor a component: " + obj->Name());
}

detail::DestroyScope::~DestroyScope() {
    auto& w = W();
    if (--w.destroyDepth != 0) return;
    auto dead = std::move(w.graveyard);
    w.graveyard.clear();
    dead.clear();
}

void Destroy(Object* obj) {
    if (!obj || obj->IsDestroyed()) return;
    auto& w = W();
    if (!w.pendingSet.insert(obj->GetInstanceID()).second) return;
    w.pendingDestroy.emplace_back(obj);
}

bool IsPendingDestroy(const Object* obj) { return obj && W().pendingSet.count(obj->GetInstanceID()) != 0; }

void detail::ProcessPendingDestroy() {
    auto& w = W();
    // Destruction may queue more (a manager releasing its object); bounded so a loop cannot hang.
    for (int round = 0; round < 64 && !w.pendingDestroy.empty(); ++round) {
        auto batch = std::move(w.pendingDestroy);
        w.pendingDestroy.clear();
        for (auto& r : batch)
            if (auto* o = r.Get(); o && w.pendingSet.count(o->GetInstanceID())) DestroyImmediate(o);
    }
    w.pendingSet.clear();
    w.pendingDestroy.clear();
}

void Behaviour::SetEnabled(bool value) {
    if (_enabled == value) return;
    _enabled = value;
    if (IsDestroyed() || !gameObject().activeInHierarchy() || gameObject().IsBeingDestroyed()) return;
    if (value) detail::Lifecycle::Activate(*this);
    else detail::Lifecycle::Disable(*this);
}

bool Behaviour::isActiveAndEnabled() const {
    return _enabled && !IsDestroyed() && gameObject().activeInHierarchy() && !gameObject().IsBeingDestroyed();
}

}  // namespace Engine
