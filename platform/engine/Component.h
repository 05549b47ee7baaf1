#pragma once
// Components live on a GameObject, which owns them. Behaviours get the lifecycle callbacks of the
// player loop; plain components only Awake and OnDestroy.
#include <string_view>

#include "platform/engine/Object.h"
#include "platform/engine/Routine.h"

namespace rapidjson {
class CrtAllocator;
template <typename BaseAllocator> class MemoryPoolAllocator;
template <typename Encoding, typename Allocator> class GenericValue;
template <typename CharType> struct UTF8;
}  // namespace rapidjson

namespace Engine {

using JsonValue = rapidjson::GenericValue<rapidjson::UTF8<char>, rapidjson::MemoryPoolAllocator<rapidjson::CrtAllocator>>;

class GameObject;
class Transform;
namespace detail {
struct Lifecycle;
struct Destroyer;
}  // namespace detail

class Component : public Object {
public:
    std::string_view TypeName() const override { return "Engine.Component"; }

    GameObject& gameObject() const { return *_gameObject; }
    Transform& transform() const;
    template <class T> T* GetComponent() const;

    // Copies what an author sets on this component (Instantiate of a live object).
    virtual void CopyAuthoredFields(const Component& /*source*/) {}

    // Lifecycle: called by the engine, never by game code.
    virtual void Awake() {}
    virtual void OnDestroy() {}

protected:
    Component() = default;

private:
    friend class GameObject;
    friend class Behaviour;
    friend class Transform;
    friend struct EngineAccess;
    friend struct detail::Lifecycle;
    friend struct detail::Destroyer;
    GameObject* _gameObject = nullptr;  // the owner; outlives the component
    bool _behaviour = false;  // a Behaviour: activation asks for every component, so no cast
    bool _transformKind = false;  // a Transform: asked by every attach
    bool _awoken = false;
    bool _retired = false;  // its OnDestroy ran or is running: no callback or routine starts again
};

class Behaviour : public Component {
public:
    std::string_view TypeName() const override { return "Engine.Behaviour"; }

    bool enabled() const { return _enabled; }
    void SetEnabled(bool value);
    bool isActiveAndEnabled() const;

    RoutineHandle StartRoutine(Routine routine) { return Engine::StartRoutine(*this, std::move(routine)); }
    void StopAllRoutines() { Engine::StopAllRoutines(*this); }

    virtual void OnEnable() {}
    virtual void Start() {}
    virtual void FixedUpdate() {}
    virtual void Update() {}
    virtual void LateUpdate() {}
    virtual void OnWillRenderObject() {}
    virtual void OnDisable() {}
    virtual void OnApplicationFocus(bool /*hasFocus*/) {}
    virtual void OnApplicationPause(bool /*paused*/) {}
    virtual void OnApplicationQuit() {}

protected:
    Behaviour() { _behaviour = true; }

private:
    friend class GameObject;
    friend struct EngineAccess;
    friend struct detail::Lifecycle;
    friend struct detail::Destroyer;
    bool _enabled = true;
    bool _enableDelivered = false;  // OnEnable ran and OnDisable has not yet
    bool _started = false;
    bool _startQueued = false;
    size_t _slot = SIZE_MAX;        // index in the engine's behaviour list
};

}  // namespace Engine
