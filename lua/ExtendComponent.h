#pragma once
// Transform setters for scripts that take plain numbers (or one vector), so a script moving an
// object builds no vector of its own. The first argument is a component; the work is done on its
// scene object's transform. Layout members need a RectTransform and throw std::invalid_argument
// naming the object otherwise. Main thread only.
#include <cstdint>

#include "platform/engine/Transform.h"

namespace Kelo {

class ExtendComponent final {
public:
    ExtendComponent() = delete;

    // Written into the shared scratch value, returned as a copy.
    static Engine::Vector3 GetVector3(float x, float y, float z);
    static Engine::Vector2 GetVector2(float x, float y);

    static void SetAnchoredPosition(Engine::Component& target, float x, float y);
    static void SetAnchoredPosition(Engine::Component& target, const Engine::Vector2& pos);
    static void SetAnchoredPosition3D(Engine::Component& target, float x, float y, float z);
    static void SetAnchoredPosition3D(Engine::Component& target, const Engine::Vector3& pos);
    static void SetSizeDelta(Engine::Component& target, float x, float y);
    static void SetSizeDelta(Engine::Component& target, const Engine::Vector2& size);
    static void SetAnchorMax(Engine::Component& target, float x, float y);
    static void SetAnchorMax(Engine::Component& target, const Engine::Vector2& anchor);
    static void SetAnchorMin(Engine::Component& target, float x, float y);
    static void SetAnchorMin(Engine::Component& target, const Engine::Vector2& anchor);
    static void SetOffsetMin(Engine::Component& target, float x, float y);
    static void SetOffsetMin(Engine::Component& target, const Engine::Vector2& offset);
    static void SetOffsetMax(Engine::Component& target, float x, float y);
    static void SetOffsetMax(Engine::Component& target, const Engine::Vector2& offset);
    static void SetPivot(Engine::Component& target, float x, float y);
    static void SetPivot(Engine::Component& target, const Engine::Vector2& pivot);

    static void SetPosition(Engine::Component& target, float x, float y, float z);
    static void SetPosition(Engine::Component& target, const Engine::Vector3& pos);
    static void SetLocalPosition(Engine::Component& target, float x, float y, float z);
    static void SetLocalPosition(Engine::Component& target, const Engine::Vector3& pos);
    // Euler angles in degrees.
    static void SetLocalEulerAngles(Engine::Component& target, float x, float y, float z);
    static void SetLocalEulerAngles(Engine::Component& target, const Engine::Vector3& degrees);
    static void SetEulerAngles(Engine::Component& target, float x, float y, float z);
    static void SetEulerAngles(Engine::Component& target, const Engine::Vector3& degrees);
    static void SetLocalScale(Engine::Component& target, float x, float y, float z);
    static void SetLocalScale(Engine::Component& target, const Engine::Vector3& scale);
    // The quaternion of the Euler angles (degrees).
    static void SetRotation(Engine::Component& target, float x, float y, float z);
    static void SetRotation(Engine::Component& target, const Engine::Vector3& degrees);
    static void SetLocalRotation(Engine::Component& target, float x, float y, float z);
    static void SetLocalRotation(Engine::Component& target, const Engine::Vector3& degrees);

    static int32_t GetSiblingIndex(Engine::Component& target);
    static void SetSiblingIndex(Engine::Component& target, int32_t idx);
    // Keeps the world placement; a null parent makes the object a scene root.
    static void SetParent(Engine::Component& target, Engine::Transform* parent);
    static void SetActive(Engine::Component& target, bool visible);

private:
    static inline Engine::Vector3 _vector3{0, 0, 0};
    static inline Engine::Vector2 _vector2{0, 0};
};

}  // namespace Kelo
