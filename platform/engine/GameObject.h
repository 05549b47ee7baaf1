#pragma once
// A scene object: owns its components and children; everything else holds Ref<GameObject>.
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/engine/Component.h"

namespace Engine {

class Scene;
class Transform;

class GameObject final : public Object {
public:
    // Creates a root object in the active scene (or under `parent`).
    static GameObject& Create(std::string name, GameObject* parent = nullptr);
    ~GameObject() override;
    std::string_view TypeName() const override { return "Engine.GameObject"; }

    Transform& transform() const { return *_transform; }
    Scene* scene() const { return _scene; }

    bool activeSelf() const { return _activeSelf; }
    bool activeInHierarchy() const { return _activeInHierarchy; }
    void SetActive(bool value);
    int layer() const { return _layer; }
    void SetLayer(int layer) { _layer = layer; }
    std::string tag;

    // Hierarchy. keepWorld keeps the world position/rotation/scale; otherwise the local values.
    GameObject* parent() const { return _parent; }
    void SetParent(GameObject* parent, bool keepWorld = true);
    size_t ChildCount() const { return _children.size(); }
    GameObject& Child(size_t i) const { return *_children[i]; }
    int SiblingIndex() const;
    void SetSiblingIndex(int index);
    // "UI/Canvas" paths relative to this object; empty when absent.
    GameObject* FindChild(std::string_view path) const;
    std::string Path() const;

    // Runs Awake/OnEnable at once when the object is active. Should they destroy the component, the
    // returned reference stays readable (IsDestroyed() true) until the next frame ends.
    template <class T, class... Args> T& AddComponent(Args&&... args);
    template <class T> T* GetComponent() const;
    template <class T> T* GetComponentInChildren(bool includeInactive = false) const;
    template <class T> std::vector<T*> GetComponents() const;
    template <class T> std::vector<T*> GetComponentsInChildren(bool includeInactive = false) const;
    Component* AddComponentByName(std::string_view typeName);  // through the ComponentRegistry
    size_t ComponentCount() const { return _components.size(); }
    Component& ComponentAt(size_t i) const { return *_components[i]; }

    // Finders over every loaded scene. Find takes a name or a path and sees active objects only.
    static GameObject* Find(std::string_view nameOrPath);
    static void ForEachLoaded(const std::function<void(GameObject&)>& visit, bool includeInactive = true);
    template <class T> static T* FindObjectOfType(bool includeInactive = false);
    template <class T> static std::vector<T*> FindObjectsOfType(bool includeInactive = false);

    // True from the start of its destruction; callbacks may still read it until it is freed.
    bool IsBeingDestroyed() const { return _destroying; }
    // Walks this object and its descendants, depth first, parents before children.
    void Walk(const std::function<void(GameObject&)>& visit);

private:
    friend struct EngineAccess;
    friend class Scene;
    friend struct detail::Lifecycle;
    friend struct detail::Destroyer;
    friend void DontDestroyOnLoad(GameObject& obj);
    explicit GameObject(std::string name);
    Component& Attach(std::unique_ptr<Component> c);
    // Out of the list that owns it: its parent's children or its scene's roots.
    std::unique_ptr<GameObject> TakeFromOwner();
    std::vector<std::unique_ptr<GameObject>>& OwnerList() const;
    void RefreshActive(bool parentActive);

    std::vector<std::unique_ptr<Component>> _components;  // [0] is the Transform
    Transform* _transform = nullptr;
    std::vector<std::unique_ptr<GameObject>> _children;
    GameObject* _parent = nullptr;
    Scene* _scene = nullptr;
    bool _activeSelf = true;
    bool _activeInHierarchy = true;
    int _layer = 0;
    bool _destroying = false;
};

// Deferred destruction: runs at the end of the frame. A component or an object.
void Destroy(Object* obj);
template <class T> void Destroy(const Ref<T>& r) { Destroy(static_cast<Object*>(r.Get())); }
// Immediate destruction: OnDisable/OnDestroy children first, then every Ref reads null.
void DestroyImmediate(Object* obj);
template <class T> void DestroyImmediate(const Ref<T>& r) { DestroyImmediate(static_cast<Object*>(r.Get())); }
// True while the object waits for its deferred destruction.
bool IsPendingDestroy(const Object* obj);
bool IsPendingDestroyById(uint64_t instanceId);
// Clone of a live object (components copy their authored fields), named with "(Clone)". Should an
// Awake destroy the clone, the returned reference stays readable until the next frame ends.
GameObject& Instantiate(const GameObject& original, GameObject* parent = nullptr, bool keepWorld = false);
// Marks a root object (or the root of the given object) to survive scene loads.
void DontDestroyOnLoad(GameObject& obj);

// Internal access for the engine's own translation units.
struct EngineAccess {
    static void RegisterComponent(Component& c);
    static void AfterAttach(GameObject& go, Component& c);
    static void SetScene(GameObject& go, Scene* scene) { go._scene = scene; }
    static bool IsBeingDestroyed(const GameObject& go) { return go._destroying; }
    static bool IsRetired(const Component& c) { return c._retired; }
    static bool IsBehaviour(const Component& c) { return c._behaviour; }
    static bool IsTransform(const Component& c) { return c._transformKind; }
};

// ---- templates ----
template <class T, class... Args>
T& GameObject::AddComponent(Args&&... args) {
    static_assert(std::is_base_of_v<Component, T>);
    KeepAlive keep(KeepAlive::Until::FrameEnds);  // Awake may destroy it at once; `ref` stays readable
    auto c = std::unique_ptr<T>(new T(std::forward<Args>(args)...));
    T& ref = *c;
    Attach(std::move(c));
    return ref;
}

template <class T>
T* GameObject::GetComponent() const {
    for (auto& c : _components)
        if (auto* t = dynamic_cast<T*>(c.get()); t && !t->IsDestroyed()) return t;
    return nullptr;
}

template <class T>
std::vector<T*> GameObject::GetComponents() const {
    std::vector<T*> out;
    for (auto& c : _components)
        if (auto* t = dynamic_cast<T*>(c.get()); t && !t->IsDestroyed()) out.push_back(t);
    return out;
}

template <class T>
T* GameObject::GetComponentInChildren(bool includeInactive) const {
    if (!includeInactive && !_activeInHierarchy) return nullptr;
    if (auto* t = GetComponent<T>()) return t;
    for (auto& ch : _children)
        if (auto* t = ch->GetComponentInChildren<T>(includeInactive)) return t;
    return nullptr;
}

template <class T>
std::vector<T*> GameObject::GetComponentsInChildren(bool includeInactive) const {
    std::vector<T*> out;
    if (!includeInactive && !_activeInHierarchy) return out;
    for (auto* t : GetComponents<T>()) out.push_back(t);
    for (auto& ch : _children)
        for (auto* t : ch->GetComponentsInChildren<T>(includeInactive)) out.push_back(t);
    return out;
}

template <class T>
T* GameObject::FindObjectOfType(bool includeInactive) {
    T* found = nullptr;
    ForEachLoaded([&](GameObject& go) {
        if (found || go._destroying) return;
        if (!includeInactive && !go.activeInHierarchy()) return;
        found = go.GetComponent<T>();
    });
    return found;
}

template <class T>
std::vector<T*> GameObject::FindObjectsOfType(bool includeInactive) {
    std::vector<T*> out;
    ForEachLoaded([&](GameObject& go) {
        if (go._destroying || (!includeInactive && !go.activeInHierarchy())) return;
        for (auto* t : go.GetComponents<T>()) out.push_back(t);
    });
    return out;
}

template <class T>
T* Component::GetComponent() const { return _gameObject->GetComponent<T>(); }

}  // namespace Engine
