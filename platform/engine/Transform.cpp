/*
 * Works out world-space placement on demand: world position, rotation, scale and matrix are
 * rebuilt on each read by climbing from this transform to the root, so a change to an ancestor
 * shows at once and nothing needs invalidating. For UI objects the local position is itself
 * derived from anchors and the parent's rectangle. Sync carries layout changes into the local
 * position and down through child rectangles, while AdoptLocalPosition carries a directly set
 * position back into the layout fields.
 */
#include "platform/engine/Transform.h"

#include <glm/gtc/matrix_transform.hpp>

namespace Engine {

Vector3 Transform::localEulerAngles() const { return glm::degrees(glm::eulerAngles(_localRotation)); }
void Transform::SetLocalEulerAngles(const Vector3& d) { _localRotation = Quaternion(glm::radians(d)); }

glm::mat4 Transform::localToWorldMatrix() const {
    // The rightmost factor acts first: scale, then rotation, then translation. With scale 2, no
    // rotation and position (5, 0, 0), the local point (1, 0, 0) lands at (7, 0, 0).
    glm::mat4 local = glm::translate(glm::mat4(1), _localPosition) * glm::mat4_cast(_localRotation) *
                      glm::scale(glm::mat4(1), _localScale);
    if (auto* p = parent()) return p->localToWorldMatrix() * local;
    return local;
}

Vector3 Transform::position() const {
    if (auto* p = parent()) return p->TransformPoint(_localPosition);
    return _localPosition;
}

void Transform::SetPosition(const Vector3& world) {
    // Goes through the virtual setter so that a RectTransform also updates its anchored position.
    SetLocalPosition(parent() ? parent()->InverseTransformPoint(world) : world);
}

Quaternion Transform::rotation() const {
    if (auto* p = parent()) return p->rotation() * _localRotation;
    return _localRotation;
}

void Transform::SetRotation(const Quaternion& world) {
    // World rotation is parent * local, so the local part is the parent's inverse multiplied from
    // the left; quaternion products do not commute.
    if (auto* p = parent()) _localRotation = glm::inverse(p->rotation()) * world;
    else _localRotation = world;
}

Vector3 Transform::eulerAngles() const { return glm::degrees(glm::eulerAngles(rotation())); }
void Transform::SetEulerAngles(const Vector3& d) { SetRotation(Quaternion(glm::radians(d))); }

Vector3 Transform::lossyScale() const {
    // A per-axis product that ignores rotation: a parent of (2, 1, 1) and a child of (3, 1, 1)
    // give (6, 1, 1) however the child is turned.
    if (auto* p = parent()) return p->lossyScale() * _localScale;
    return _localScale;
}

Vector3 Transform::TransformPoint(const Vector3& local) const {
    return Vector3(localToWorldMatrix() * glm::vec4(local, 1));
}

Vector3 Transform::InverseTransformPoint(const Vector3& world) const {
    return Vector3(glm::inverse(localToWorldMatrix()) * glm::vec4(world, 1));
}

Transform* Transform::parent() const {
    auto* p = gameObject().parent();
    return p ? &p->transform() : nullptr;
}

void Transform::SetParent(Transform* parent, bool worldPositionStays) {
    gameObject().SetParent(parent ? &parent->gameObject() : nullptr, worldPositionStays);
}

Transform* Transform::Find(std::string_view path) const {
    auto* go = gameObject().FindChild(path);
    return go ? &go->transform() : nullptr;
}

void Transform::CopyAuthoredFields(const Component& source) {
    if (auto* t = dynamic_cast<const Transform*>(&source)) {
        _localPosition = t->_localPosition;
        _localRotation = t->_localRotation;
        _localScale = t->_localScale;
    }
}

Vector2 RectTransform::ParentSize() const {
    auto* t = parent();
    auto* p = t ? t->AsRect() : nullptr;
    return p ? p->rect().size() : Vector2(0, 0);
}

Rect RectTransform::rect() const {
    // Under an 800x600 parent, anchors (0,0) to (1,1) with a size delta of (-20,-20) give 780x580.
    // When both anchors coincide the first term vanishes and the size delta is the size itself.
    Vector2 size = ParentSize() * (_anchorMax - _anchorMin) + _sizeDelta;
    return Rect{-_pivot.x * size.x, -_pivot.y * size.y, size.x, size.y};
}

Vector2 RectTransform::AnchorReference() const {
    auto* t = parent();
    auto* p = t ? t->AsRect() : nullptr;
    if (!p) return {0, 0};
    Rect pr = p->rect();
    // The pivot picks the point between the two anchors. In an 800x600 parent with pivot (0.5,
    // 0.5), whose min is (-400, -300), both anchors at (1, 1) give the reference (400, 300).
    Vector2 anchorPoint = _anchorMin + (_anchorMax - _anchorMin) * _pivot;
    return pr.min() + pr.size() * anchorPoint;
}

void RectTransform::AdoptLocalPosition() { _anchoredPosition = Vector2(localPosition()) - AnchorReference(); }

void RectTransform::Sync() {
    // The qualified call skips the override, which would derive the anchored position again from
    // the value just computed from it. Depth is kept because anchors only govern x and y.
    Transform::SetLocalPosition(Vector3(AnchorReference() + _anchoredPosition, localPosition().z));
    for (size_t i = 0; i < childCount(); ++i)
        if (auto* rt = GetChild(i).AsRect()) rt->Sync();
}

void RectTransform::SetOffsetMin(const Vector2& v) {
    // Moves one corner and leaves offsetMax where it was. With pivot 0.5, position 0 and size 100,
    // changing the offset from -50 to -30 gives size 80 and position 10, so the far edge stays at
    // 50.
    Vector2 delta = v - offsetMin();
    _sizeDelta -= delta;
    _anchoredPosition += delta * (Vector2(1, 1) - _pivot);
    Sync();
}

void RectTransform::SetOffsetMax(const Vector2& v) {
    Vector2 delta = v - offsetMax();
    _sizeDelta += delta;
    _anchoredPosition += delta * _pivot;
    Sync();
}

void RectTransform::CopyAuthoredFields(const Component& source) {
    // Fields are copied raw, without Sync. A source that is a plain Transform leaves the anchors,
    // pivot and size untouched.
    Transform::CopyAuthoredFields(source);
    if (auto* r = dynamic_cast<const RectTransform*>(&source)) {
        _anchorMin = r->_anchorMin;
        _anchorMax = r->_anchorMax;
        _pivot = r->_pivot;
        _anchoredPosition = r->_anchoredPosition;
        _sizeDelta = r->_sizeDelta;
    }
}

}  // namespace Engine
