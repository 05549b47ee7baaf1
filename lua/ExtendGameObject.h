#pragma once
// The ExtendComponent family with a scene object as first argument: the same setters, on the
// object's own transform. Layout members need a RectTransform and throw std::invalid_argument
// naming the object otherwise. Main thread only.
#include <cstdint>

#include "platform/engine/Transform.h"

namespace Kelo {

class ExtendGameObject final {
public:
    ExtendGameObject() = delete;

    // Written into the shared scratch value, returned as a copy.
    static Engine::Vector3 GetVector3(float x, float y, float z);
    static Engine::Vector2 GetVector2(float x, float y);

    static void SetAnchoredPosition(Engine::GameObject& target, float x, float y);
    static void SetAnchoredPosition(Engine::GameObject& target, const Engine::Vector2& pos);
    static void SetAnchoredPosition3D(Engine::GameObject& target, float x, float y, float z);
    static void SetAnchoredPosition3D(Engine::GameObject& target, const Engine::Vector3& pos);
    static void SetSizeDelta(Engine::GameObject& target, float x, float y);
    static void SetSizeDelta(Engine::GameObject& target, const Engine::Vector2& size);
    static void SetAnchorMax(Engine::GameObject& target, float x, float y);
    static void SetAnchorMax(Engine::GameObject& target, const Engine::Vector2& anchor);
    static void SetAnchorMin(Engine::GameObject& target, float x, float y);
    static void SetAnchorMin(Engine::GameObject& target, const Engine::Vector2& anchor);
    static void SetOffsetMin(Engine::GameObject& target, float x, float y);
    static void SetOffsetMin(Engine::GameObject& target, const Engine::Vector2& offset);
    static void SetOffsetMax(Engine::GameObject& target, float x, float y);
    static void SetOffsetMax(Engine::GameObject& target, const Engine::Vector2& offset);
    static void SetPivot(Engine::GameObject& target, float x, float y);
    static void SetPivot(Engine::GameObject& target, const Engine::Vector2& pivot);

    static void SetPosition(Engine::GameObject& target, float x, float y, float z);
    static void SetPosition(Engine::GameObject& target, const Engine::Vector3& pos);
    static void SetLocalPosition(Engine::GameObject& target, float x, float y, float z);
    static void SetLocalPosition(Engine::GameObject& target, const Engine::Vector3& pos);
    // Euler angles in degrees.
    static void SetLocalEulerAngles(Engine::GameObject& target, float x, float y, float z);
    static void SetLocalEulerAngles(Engine::GameObject& target, const Engine::Vector3& degrees);
    static void SetEulerAngles(Engine::GameObject& target, float x, float y, float z);
    static void SetEulerAngles(Engine::GameObject& target, const Engine::Vector3& degrees);
    static void SetLocalScale(Engine::GameObject& target, float x, float y, float z);
    static void SetLocalScale(Engine::GameObject& target, const Engine::Vector3& scale);
    // The quaternion of the Euler angles (degrees).
    static void SetRotation(Engine::GameObject& target, float x, float y, float z);
    static void SetRotation(Engine::GameObject& target, const Engine::Vector3& degrees);
    static void SetLocalRotation(Engine::GameObject& target, float x, float y, float z);
    static void SetLocalRotation(Engine::GameObject& target, const Engine::Vector3& degrees);

    static int32_t GetSiblingIndex(Engine::GameObject& target);
    static void SetSiblingIndex(Engine::GameObject& target, int32_t idx);
    // Keeps the world placement; a null parent makes the object a scene root.
    static void SetParent(Engine::GameObject& target, Engine::Transform* parent);
    static void SetActive(Engine::GameObject& target, bool visible);

private:
    static inline Engine::Vector3 _vector3{0, 0, 0};
    static inline Engine::Vector2 _vector2{0, 0};
};

}  // namespace Kelo
