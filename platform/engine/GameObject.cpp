// Creation, the hierarchy, finders and cloning of scene objects.
#include "platform/engine/GameObject.h"

#include <algorithm>

#include "platform/engine/ComponentRegistry.h"
#include "platform/engine/Debug.h"
#include "platform/engine/Scene.h"
#include "platform/engine/SceneAccess.h"
#include "platform/engine/Transform.h"
#include "platform/engine/detail/Lifecycle.h"

namespace Engine {

using detail::ObjectList;
using detail::TakeFrom;

namespace {
// Climbs from `of` to its root, so the cost is the depth and not the size of the tree.
bool IsAncestorOrSelf(const GameObject* candidate, const GameObject* of) {
    for (auto* p = of; p; p = p->parent())
        if (p == candidate) return true;
    return false;
}

void SetSceneRecursive(GameObject& go, Scene* scene);
}  // namespace

GameObject::GameObject(std::string name) : Object(std::move(name)) {}
GameObject::~GameObject() = default;

GameObject& GameObject::Create(std::string name, GameObject* parent) {
    // The constructor is private, which rules out make_unique. The object stays at its heap
    // address when the owning list grows, so `go` remains valid after the move.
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
    // Comes after parent, scene and active state are set, because attaching a component can run
    // its callbacks at once. Being first, the Transform takes slot 0, which CloneTree relies on.
    go.AddComponent<Transform>();
    return go;
}

Component* GameObject::AddComponentByName(std::string_view typeName) {
    return ComponentRegistry::Create(typeName, *this);
}

void GameObject::SetParent(GameObject* parent, bool keepWorld) {
    if (_destroying || (parent && parent->_destroying)) return;
    if (parent == _parent) return;
    // Without this check, moving A under its grandchild C would make a loop that no root owns, and
    // every climb through parent() would run forever.
    if (parent && IsAncestorOrSelf(this, parent)) {
        Debug::LogError("Can't parent '" + Name() + "' under its own descendant '" + parent->Name() + "'");
        return;
    }
    // the world pose is worked out only when it is kept: pools move instances between containers
    // by local values on every spawn and recycle
    Vector3 pos(0, 0, 0), scale(1, 1, 1);
    Quaternion rot(1, 0, 0, 0);
    if (keepWorld) {
        pos = transform().position();
        rot = transform().rotation();
        scale = transform().lossyScale();
    }

    // Must run before `_parent` changes, since OwnerList uses it to find the list to take from.
    // Until the push below, `self` is the sole owner.
    std::unique_ptr<GameObject> self =
        TakeFromOwner();
    if (!self) return;
    // Detaching to no parent keeps the object in its present scene, as one of the roots.
    Scene* scene = parent ? parent->_scene : _scene;
    _parent = parent;
    if (parent) parent->_children.push_back(std::move(self));
    else SceneAccess::Roots(*scene).push_back(std::move(self));
    // a subtree always shares its root's scene, so within one scene there is nothing to update
    if (scene != _scene) SetSceneRecursive(*this, scene);

    if (keepWorld) {
        transform().SetPosition(pos);
        transform().SetRotation(rot);
        Vector3 ps = parent ? parent->transform().lossyScale() : Vector3(1, 1, 1);
        // Local scale is world scale over the parent's: world 6 under a parent of 2 gives 3. On an
        // axis where the parent is 0 the world value is used as it is, which avoids dividing by
        // zero.
        transform().SetLocalScale(Vector3(ps.x ? scale.x / ps.x : scale.x, ps.y ? scale.y / ps.y : scale.y,
                                          ps.z ? scale.z / ps.z : scale.z));
    }
    if (auto* rt = transform().AsRect()) rt->Sync();
    RefreshActive(parent ? parent->_activeInHierarchy : true);
}

namespace {
void SetSceneRecursive(GameObject& go, Scene* scene) {
    // Each object stores its own scene pointer, so the whole subtree has to be visited.
    go.Walk([scene](GameObject& g) { EngineAccess::SetScene(g, scene); });
}
}  // namespace

ObjectList& GameObject::OwnerList() const { return _parent ? _parent->_children : SceneAccess::Roots(*_scene); }

std::unique_ptr<GameObject> GameObject::TakeFromOwner() { return TakeFrom(OwnerList(), this); }

int GameObject::SiblingIndex() const {
    const ObjectList& list = OwnerList();
    for (size_t i = 0; i < list.size(); ++i)
        if (list[i].get() == this) return static_cast<int>(i);
    return -1;
}

void GameObject::SetSiblingIndex(int index) {
    ObjectList& list = OwnerList();
    auto self = TakeFrom(list, this);
    if (!self) return;
    // The index counts positions after the object has been taken out. In [A, B, C], moving A to 1
    // inserts into [B, C] and gives [B, A, C]; 9 is cut to 2, the end, and a negative index means
    // the front.
    size_t at = index < 0 ? 0 : std::min(static_cast<size_t>(index), list.size());
    list.insert(list.begin() + static_cast<std::ptrdiff_t>(at), std::move(self));
}

GameObject* GameObject::FindChild(std::string_view path) const {
    const GameObject* cur = this;
    while (!path.empty() && cur) {
        size_t slash = path.find('/');
        std::string_view part = path.substr(0, slash);
        const GameObject* next = nullptr;
        // The first live child with the name is taken and there is no going back: with two
        // children named "UI", "UI/Canvas" looks only in the first.
        for (auto& ch : cur->_children)
            if (!ch->_destroying && ch->Name() == part) { next = ch.get(); break; }
        cur = next;
        path = slash == std::string_view::npos ? std::string_view{} : path.substr(slash + 1);
    }
    // `cur` is still this object only when the path was empty, which counts as not found.
    return const_cast<GameObject*>(cur == this ? nullptr : cur);
}

std::string GameObject::Path() const {
    std::string p = Name();
    for (auto* q = _parent; q; q = q->_parent) p = q->Name() + "/" + p;
    return p;
}

void GameObject::Walk(const std::function<void(GameObject&)>& visit) {
    visit(*this);
    // Indexing and rereading the size let `visit` append children: an iterator could dangle, and
    // the new ones are visited too.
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
    // "/Menu" matches roots only, "Menu/Play" starts at a root and goes down by path, and a bare
    // "Menu" matches at any depth.
    bool rootOnly = nameOrPath.front() == '/';
    if (rootOnly) nameOrPath.remove_prefix(1);
    size_t slash = nameOrPath.find('/');
    if (slash != std::string_view::npos || rootOnly) {
        std::string_view first = nameOrPath.substr(0, slash);
        std::string_view rest = slash == std::string_view::npos ? std::string_view{} : nameOrPath.substr(slash + 1);
        for (Scene* s : SceneManager::LoadedScenes())
            for (auto* r : s->GetRootGameObjects()) {
                if (r->_destroying || r->Name() != first) continue;
                // If the rest of the path is absent or inactive here, the search goes on to
                // further roots of the same name.
                GameObject* hit = rest.empty() ? r : r->FindChild(rest);
                if (hit && hit->activeInHierarchy()) return hit;
            }
        return nullptr;
    }
    GameObject* found = nullptr;
    ForEachLoaded([&](GameObject& g) {
        // The walk cannot be stopped early, so `found` keeps the first match and later ones are
        // passed over.
        if (!found && !g._destroying && g.Name() == nameOrPath) found = &g;
    }, false);
    return found;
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
        // Slot 0 is the transform that Create has already made, so it is filled in place and only
        // gains a rect when the source has one.
        if (i == 0) {
            if (static_cast<const Transform&>(c).AsRect()) dst.AddComponent<RectTransform>();
            dst.transform().CopyAuthoredFields(c);
            continue;
        }
        Component* copy = ComponentRegistry::CreateLike(c, dst);
        // An unregistered type costs the clone that one component; the rest of the tree is still
        // copied.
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
// Pairs children by index, which works because CloneTree adds them in source order. The double
// bound stops at the shorter list should the counts differ.
void ActivateTree(GameObject& dst, const GameObject& src) {
    for (size_t i = 0; i < src.ChildCount() && i < dst.ChildCount(); ++i) ActivateTree(dst.Child(i), src.Child(i));
    dst.SetActive(src.activeSelf());
}
}  // namespace

GameObject& Instantiate(const GameObject& original, GameObject* parent, bool keepWorld) {
    KeepAlive keep(KeepAlive::Until::FrameEnds);  // an Awake may destroy the clone; `dst` stays readable
    GameObject& dst = CloneTree(original, parent, true);
    // Position and rotation are matched in world space, while scale keeps the copied local value.
    // This comes before activation, so Awake sees the final pose.
    if (keepWorld) {
        dst.transform().SetPosition(original.transform().position());
        dst.transform().SetRotation(original.transform().rotation());
    }
    // children first while the root is still inactive, then the root wakes the whole tree
    for (size_t i = 0; i < original.ChildCount() && i < dst.ChildCount(); ++i) ActivateTree(dst.Child(i), original.Child(i));
    // An inactive original gives a clone that stays inactive.
    dst.SetActive(original.activeSelf());
    return dst;
}

void DontDestroyOnLoad(GameObject& obj) {
    // The whole tree moves even when `obj` is deep inside it, since only roots belong to a scene's
    // list.
    GameObject* root = &obj;
    while (root->parent()) root = root->parent();
    Scene& keep = SceneManager::DontDestroyOnLoadScene();
    if (root->scene() == &keep) return;
    // Must precede the scene change below: a root's owning list is looked up through its scene
    // pointer.
    auto owned = root->TakeFromOwner();
    if (!owned) return;
    SceneAccess::Roots(keep).push_back(std::move(owned));
    root->Walk([&keep](GameObject& g) { EngineAccess::SetScene(g, &keep); });
}

}  // namespace Engine
