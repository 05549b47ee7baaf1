#pragma once
// Position, rotation and scale of a scene object; the hierarchy itself lives on GameObject.
#include <limits>

#include <glm/glm.hpp>
#include <glm/gtc/quaternion.hpp>

#include "platform/engine/GameObject.h"

namespace Engine {

using Vector2 = glm::vec2;
using Vector3 = glm::vec3;
using Vector4 = glm::vec4;
using Quaternion = glm::quat;

struct Rect {
    float x = 0, y = 0, width = 0, height = 0;
    Vector2 min() const { return {x, y}; }
    Vector2 max() const { return {x + width, y + height}; }
    Vector2 size() const { return {width, height}; }
    Vector2 center() const { return {x + width / 2, y + height / 2}; }
    bool operator==(const Rect&) const = default;
};

class RectTransform;

class Transform : public Component {
public:
    Transform() { _transformKind = true; }
    std::string_view TypeName() const override { return "Engine.Transform"; }

    const Vector3& localPosition() const { return _localPosition; }
    // Virtual: a RectTransform keeps its anchored position in step.
    virtual void SetLocalPosition(const Vector3& p) { _localPosition = p; }
    const Quaternion& localRotation() const { return _localRotation; }
    void SetLocalRotation(const Quaternion& q) { _localRotation = q; }
    const Vector3& localScale() const { return _localScale; }
    void SetLocalScale(const Vector3& s) { _localScale = s; }
    Vector3 localEulerAngles() const;           // degrees
    void SetLocalEulerAngles(const Vector3& degrees);

    Vector3 position() const;
    void SetPosition(const Vector3& world);
    Quaternion rotation() const;
    void SetRotation(const Quaternion& world);
    Vector3 eulerAngles() const;
    void SetEulerAngles(const Vector3& degrees);
    Vector3 lossyScale() const;

    glm::mat4 localToWorldMatrix() const;
    Vector3 TransformPoint(const Vector3& local) const;
    Vector3 InverseTransformPoint(const Vector3& world) const;

    Transform* parent() const;
    void SetParent(Transform* parent, bool worldPositionStays = true);
    size_t childCount() const { return gameObject().ChildCount(); }
    Transform& GetChild(size_t i) const { return gameObject().Child(i).transform(); }
    Transform* Find(std::string_view path) const;
    void SetAsFirstSibling() { gameObject().SetSiblingIndex(0); }
    void SetAsLastSibling() { gameObject().SetSiblingIndex(std::numeric_limits<int>::max()); }

    void CopyAuthoredFields(const Component& source) override;

    // The UI transform this is, or none: asked on every re-parenting, so answered by a flag.
    RectTransform* AsRect();
    const RectTransform* AsRect() const;

protected:
    bool _rect = false;  // set by RectTransform

private:
    Vector3 _localPosition{0, 0, 0};
    Quaternion _localRotation{1, 0, 0, 0};
    Vector3 _localScale{1, 1, 1};
};

// Layout data of a UI object. The rectangle follows the parent's rectangle through the anchors.
class RectTransform final : public Transform {
public:
    RectTransform() { _rect = true; }
    std::string_view TypeName() const override { return "Engine.RectTransform"; }

    const Vector2& anchorMin() const { return _anchorMin; }
    void SetAnchorMin(const Vector2& v) { _anchorMin = v; Sync(); }
    const Vector2& anchorMax() const { return _anchorMax; }
    void SetAnchorMax(const Vector2& v) { _anchorMax = v; Sync(); }
    const Vector2& pivot() const { return _pivot; }
    void SetPivot(const Vector2& v) { _pivot = v; Sync(); }
    const Vector2& anchoredPosition() const { return _anchoredPosition; }
    void SetAnchoredPosition(const Vector2& v) { _anchoredPosition = v; Sync(); }
    const Vector2& sizeDelta() const { return _sizeDelta; }
    void SetSizeDelta(const Vector2& v) { _sizeDelta = v; Sync(); }
    // Edges relative to the anchors: offsetMin the lower-left, offsetMax the upper-right corner.
    Vector2 offsetMin() const { return _anchoredPosition - _sizeDelta * _pivot; }
    void SetOffsetMin(const Vector2& v);
    Vector2 offsetMax() const { return _anchoredPosition + _sizeDelta * (Vector2(1, 1) - _pivot); }
    void SetOffsetMax(const Vector2& v);
    // Rectangle in local space, relative to the pivot.
    Rect rect() const;
    // Keeps the local position in step with the anchors after a parent rect change.
    void Sync();
    // The reverse: anchored position taken from the current local position (replacing a Transform).
    void AdoptLocalPosition();
    void SetLocalPosition(const Vector3& p) override {
        Transform::SetLocalPosition(p);
        AdoptLocalPosition();
    }

    void CopyAuthoredFields(const Component& source) override;

private:
    Vector2 ParentSize() const;
    Vector2 AnchorReference() const;
    Vector2 _anchorMin{0.5f, 0.5f};
    Vector2 _anchorMax{0.5f, 0.5f};
    Vector2 _pivot{0.5f, 0.5f};
    Vector2 _anchoredPosition{0, 0};
    Vector2 _sizeDelta{100, 100};
};

inline Transform& Component::transform() const { return _gameObject->transform(); }
inline RectTransform* Transform::AsRect() { return _rect ? static_cast<RectTransform*>(this) : nullptr; }
inline const RectTransform* Transform::AsRect() const { return _rect ? static_cast<const RectTransform*>(this) : nullptr; }

}  // namespace Engine
