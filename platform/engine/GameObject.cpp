#include "platform/engine/GameObject.h"

#include <algorithm>

#include "platform/engine/ComponentRegistry.h"
#include "platform/engine/Debug.h"
#include "platform/engine/Scene.h"
#include "platform/engine/SceneAccess.h"
#include "platform/engine/Transform.h"
#include "platform/engine/detail/World.h"

namespace Engine {

using detail::W;

namespace {
using ObjectList = std::vector<std::unique_ptr<GameObject>>;

std::unique_ptr<GameObject> TakeFrom(ObjectList& list, const GameObject* go) {
    auto it = std::find_if(list.begin(), list.end(), [go](const auto& p) { return p.get() == go; });
    if (it == list.end()) return nullptr;
    auto owned = std::move(*it);
    list.erase(it);
    return owned;
}

bool IsAncestorOrSelf(const GameObject* candidate, const GameObject* of) {
    for (auto* p = of; p; p = p->parent())
        if (p == candidate) return true;
    return false;
}

void SetSceneRecursive(GameObject& go, Scene* scene);

Behaviour* AsBehaviour(Component* c) { return dynamic_cast<Behaviour*>(c); }

template <class T, class Owned>
std::vector<Ref<T>> Snapshot(const std::vector<std::unique_ptr<Owned>>& list) {
    std::vector<Ref<T>> out;
    out.reserve(list.size());
    for (auto& p : list) out.emplace_back(p.get());
    return out;
}
}  // namespace

// ---- lifecycle helpers ----
struct detail::Lifecycle {
    static void Awaken(Component& c) {
        if (c._awoken) return;
        c._awoken = true;
        c.Awake();
    }
    static void QueueStart(Behaviour& b) {
        if (b._started || b._startQueued) return;
        b._startQueued = true;
        W().startQueue.emplace_back(&b);
    }
    static void Enable(Behaviour& b) {
        if (b._enableDelivered) return;
        b._enableDelivered = true;
        b.OnEnable();
        if (!b.IsDestroyed() && !b._retired) QueueStart(b);
    }
    static void Disable(Behaviour& b) {
        if (!b._enableDelivered) return;
        b._enableDelivered = false;
        b.OnDisable();
    }
    static void Activate(Component& c) {
        if (c._retired) return;
        detail::DestroyScope keepAlive;  // Awake may destroy the object at once
        Awaken(c);
        if (c.IsDestroyed() || c._retired || !c._gameObject->activeInHierarchy()) return;
        if (auto* b = AsBehaviour(&c); b && b->_enabled) Enable(*b);
    }
    static void SetSlot(Behaviour& b, size_t slot) { b._slot = slot; }
    static void ClearQueued(Behaviour& b) { b._startQueued = false; }
    static bool MarkStarted(Behaviour& b) {
        if (b._started) return false;
        b._started = true;
        return true;
    }
    static bool Started(const Behaviour& b) { return b._started; }
    static void Register(Behaviour& b) {
        b._slot = W().behaviours.size();
        W().behaviours.push_back(&b);
    }
    static void Unregister(Behaviour& b) {
        if (b._slot < W().behaviours.size() && W().behaviours[b._slot] == &b) {
            W().behaviours[b._slot] = nullptr;
            W().behavioursHoled = true;
        }
        b._slot = SIZE_MAX;
    }
    // Callbacks of a component leaving the world, once; memory is freed later.
    static void Retire(Component& c) {
        if (c._retired) return;
        c._retired = true;
        if (auto* b = AsBehaviour(&c)) {
            Disable(*b);
            detail::StopRoutinesOf(*b);
        }
        if (c._awoken) c.OnDestroy();
        if (auto* b = AsBehaviour(&c)) {
            detail::StopRoutinesOf(*b);
            Unregister(*b);
        }
    }
};

using detail::Lifecycle;
using ObjectKiller = detail::ObjectAccess;

void EngineAccess::RegisterComponent(Component& c) {
    if (auto* b = AsBehaviour(&c)) Lifecycle::Register(*b);
}

void EngineAccess::AfterAttach(GameObject& go, Component& c) {
    if (go.activeInHierarchy()) Lifecycle::Activate(c);
}

GameObject::GameObject(std::string name) : Object(std::move(name)) {}
GameObject::~GameObject() = default;

GameObject& GameObject::Create(std::string name, GameObject* parent) {
    auto owned = std::unique_ptr<GameObject>(new GameObject(std::move(name)));
    GameObject& go = *owned;
    if (parent) {
        go._parent = parent;
        go._scene = parent->_scene;
        go._activeInHierarchy = parent->_activeInHierarchy;
        go._destroying = parent->_destroying;  // a child made during its parent's teardown dies with it
        parent->_children.push_back(std::move(owned));
    } else {
        Scene& scene = SceneManager::GetActiveScene();
        go._scene = &scene;
        SceneAccess::Roots(scene).push_back(std::move(owned));
    }
    go.AddComponent<Transform>();
    return go;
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

Component* GameObject::AddComponentByName(std::string_view typeName) {
    return ComponentRegistry::Create(typeName, *this);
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

void GameObject::SetParent(GameObject* parent, bool keepWorld) {
    if (_destroying || (parent && parent->_destroying)) return;
    if (parent == _parent) return;
    if (parent && IsAncestorOrSelf(this, parent)) {
        Debug::LogError("Can't parent '" + Name() + "' under its own descendant '" + parent->Name() + "'");
        return;
    }
    Vector3 pos = transform().position();
    Quaternion rot = transform().rotation();
    Vector3 scale = transform().lossyScale();

    std::unique_ptr<GameObject> self =
        _parent ? TakeFrom(_parent->_children, this) : TakeFrom(SceneAccess::Roots(*_scene), this);
    if (!self) return;
    Scene* scene = parent ? parent->_scene : _scene;
    _parent = parent;
    if (parent) parent->_children.push_back(std::move(self));
    else SceneAccess::Roots(*scene).push_back(std::move(self));
    SetSceneRecursive(*this, scene);

    if (keepWorld) {
        transform().SetPosition(pos);
        transform().SetRotation(rot);
        Vector3 ps = parent ? parent->transform().lossyScale() : Vector3(1, 1, 1);
        transform().SetLocalScale(Vector3(ps.x ? scale.x / ps.x : scale.x, ps.y ? scale.y / ps.y : scale.y,
                                          ps.z ? scale.z / ps.z : scale.z));
    }
    if (auto* rt = dynamic_cast<RectTransform*>(&transform())) rt->Sync();
    RefreshActive(parent ? parent->_activeInHierarchy : true);
}

namespace {
void SetSceneRecursive(GameObject& go, Scene* scene) {
    go.Walk([scene](GameObject& g) { EngineAccess::SetScene(g, scene); });
}
}  // namespace

int GameObject::SiblingIndex() const {
    const ObjectList& list = _parent ? _parent->_children : SceneAccess::Roots(*_scene);
    for (size_t i = 0; i < list.size(); ++i)
        if (list[i].get() == this) return static_cast<int>(i);
    return -1;
}

void GameObject::SetSiblingIndex(int index) {
    ObjectList& list = _parent ? _parent->_children : SceneAccess::Roots(*_scene);
    auto self = TakeFrom(list, this);
    if (!self) return;
    size_t at = index < 0 ? 0 : std::min(static_cast<size_t>(index), list.size());
    list.insert(list.begin() + static_cast<std::ptrdiff_t>(at), std::move(self));
}

GameObject* GameObject::FindChild(std::string_view path) const {
    const GameObject* cur = this;
    while (!path.empty() && cur) {
        size_t slash = path.find('/');
        std::string_view part = path.substr(0, slash);
        const GameObject* next = nullptr;
        for (auto& ch : cur->_children)
            if (!ch->_destroying && ch->Name() == part) { next = ch.get(); break; }
        cur = next;
        path = slash == std::string_view::npos ? std::string_view{} : path.substr(slash + 1);
    }
    return const_cast<GameObject*>(cur == this ? nullptr : cur);
}

std::string GameObject::Path() const {
    std::string p = Name();
    for (auto* q = _parent; q; q = q->_parent) p = q->Name() + "/" + p;
    return p;
}

void GameObject::Walk(const std::function<void(GameObject&)>& visit) {
    visit(*this);
    for (size_t i = 0; i < _children.size(); ++i) _children[i]->Walk(visit);
}

void GameObject::ForEachLoaded(const std::function<void(GameObject&)>& visit, bool includeInactive) {
    for (Scene* s : SceneManager::LoadedScenes()) {
        auto roots = s->GetRootGameObjects();
        for (auto* r : roots) {
            r->Walk([&](GameObject& g) {
                if (includeInactive || g.activeInHierarchy()) visit(g);
            });
        }
    }
}

GameObject* GameObject::Find(std::string_view nameOrPath) {
    if (nameOrPath.empty()) return nullptr;
    bool rootOnly = nameOrPath.front() == '/';
    if (rootOnly) nameOrPath.remove_prefix(1);
    size_t slash = nameOrPath.find('/');
    if (slash != std::string_view::npos || rootOnly) {
        std::string_view first = nameOrPath.substr(0, slash);
        std::string_view rest = slash == std::string_view::npos ? std::string_view{} : nameOrPath.substr(slash + 1);
        for (Scene* s : SceneManager::LoadedScenes())
            for (auto* r : s->GetRootGameObjects()) {
                if (r->_destroying || r->Name() != first) continue;
                GameObject* hit = rest.empty() ? r : r->FindChild(rest);
                if (hit && hit->activeInHierarchy()) return hit;
            }
        return nullptr;
    }
    GameObject* found = nullptr;
    ForEachLoaded([&](GameObject& g) {
        if (!found && !g._destroying && g.Name() == nameOrPath) found = &g;
    }, false);
    return found;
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

// ---- cloning ----
namespace {
GameObject& CloneTree(const GameObject& src, GameObject* parent, bool root) {
    GameObject& dst = GameObject::Create(root ? src.Name() + "(Clone)" : src.Name(), parent);
    dst.SetActive(false);  // fields are copied before any Awake runs
    dst.SetLayer(src.layer());
    dst.tag = src.tag;
    for (size_t i = 0; i < src.ComponentCount(); ++i) {
        const Component& c = src.ComponentAt(i);
        if (c.IsDestroyed()) continue;
        if (i == 0) {
            if (dynamic_cast<const RectTransform*>(&c)) dst.AddComponent<RectTransform>();
            dst.transform().CopyAuthoredFields(c);
            continue;
        }
        Component* copy = ComponentRegistry::CreateLike(c, dst);
        if (!copy) {
            Debug::LogError("Instantiate: component type '" + ComponentRegistry::NameOf(c) +
                            "' is not registered; '" + src.Name() + "' is cloned without it");
            continue;
        }
        copy->CopyAuthoredFields(c);
    }
    for (size_t i = 0; i < src.ChildCount(); ++i) CloneTree(src.Child(i), &dst, false);
    return dst;
}
void ActivateTree(GameObject& dst, const GameObject& src) {
    for (size_t i = 0; i < src.ChildCount() && i < dst.ChildCount(); ++i) ActivateTree(dst.Child(i), src.Child(i));
    dst.SetActive(src.activeSelf());
}
}  // namespace

GameObject& Instantiate(const GameObject& original, GameObject* parent, bool keepWorld) {
    GameObject& dst = CloneTree(original, parent, true);
    if (keepWorld) {
        dst.transform().SetPosition(original.transform().position());
        dst.transform().SetRotation(original.transform().rotation());
    }
    // children first while the root is still inactive, then the root wakes the whole tree
    for (size_t i = 0; i < original.ChildCount() && i < dst.ChildCount(); ++i) ActivateTree(dst.Child(i), original.Child(i));
    dst.SetActive(original.activeSelf());
    return dst;
}

void DontDestroyOnLoad(GameObject& obj) {
    GameObject* root = &obj;
    while (root->parent()) root = root->parent();
    Scene& keep = SceneManager::DontDestroyOnLoadScene();
    if (root->scene() == &keep) return;
    auto owned = TakeFrom(SceneAccess::Roots(*root->scene()), root);
    if (!owned) return;
    SceneAccess::Roots(keep).push_back(std::move(owned));
    root->Walk([&keep](GameObject& g) { EngineAccess::SetScene(g, &keep); });
}

}  // namespace Engine

namespace Engine {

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

namespace detail {

World& W() {
    static World world;
    return world;
}

void CompactBehaviours() {
    auto& w = W();
    if (!w.behavioursHoled) return;
    size_t out = 0;
    for (size_t i = 0; i < w.behaviours.size(); ++i) {
        if (Behaviour* b = w.behaviours[i]) {
            w.behaviours[out] = b;
            Lifecycle::SetSlot(*b, out);
            ++out;
        }
    }
    w.behaviours.resize(out);
    w.behavioursHoled = false;
}

void RunStartQueue() {
    auto& w = W();
    auto queue = std::move(w.startQueue);
    w.startQueue.clear();
    for (auto& r : queue) {
        Behaviour* b = r.Get();
        if (!b) continue;
        Lifecycle::ClearQueued(*b);
        if (!b->isActiveAndEnabled() || !Lifecycle::MarkStarted(*b)) continue;
        try {
            b->Start();
        } catch (const std::exception& e) {
            Debug::LogException(e);
        }
    }
}

}  // namespace detail
}  // namespace Engine

namespace Engine::detail {
bool HasStarted(const Behaviour& b) { return Lifecycle::Started(b); }
}  // namespace Engine::detail
