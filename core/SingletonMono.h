#pragma once
// Process-wide component. Instance adopts a component of T already placed in a loaded scene, or
// makes a scene object named after T's full type name ("Kelo.SdkManager") that is neither saved
// with a scene nor unloaded with unused assets.
#include <string>

#include "platform/engine/GameObject.h"

namespace Kelo {

template <class T>
class SingletonMono : public Engine::Behaviour {
public:
    std::string_view TypeName() const override { return T::kFullName; }

    static T& Instance() {
        if (T* live = _Instance.Get(); live && !Engine::IsPendingDestroy(&live->gameObject())) return *live;
        _Instance.Reset();
        for (T* found : Engine::GameObject::FindObjectsOfType<T>()) {
            if (Engine::IsPendingDestroy(found) || Engine::IsPendingDestroy(&found->gameObject())) continue;
            _Instance = found;
            return *found;
        }
        auto& go = Engine::GameObject::Create(std::string(T::kFullName));
        go.hideFlags = Engine::HideFlags::DontSave;
        T& created = go.template AddComponent<T>();
        _Instance = &created;
        return created;
    }
    static bool HasInstance() { return static_cast<bool>(_Instance); }

    // Destroys the instance's scene object (when it still exists) and forgets it.
    static void Release() {
        if (T* live = _Instance.Get()) Engine::Destroy(&live->gameObject());
        _Instance.Reset();
    }

protected:
    SingletonMono() = default;

private:
    static inline Engine::Ref<T> _Instance;
};

}  // namespace Kelo
