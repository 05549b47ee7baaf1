/*
 * Applies layout and transform values to a scene object by taking its transform and handing the
 * work to ExtendComponent. The layout, position, rotation and scale setters come in pairs: the
 * form with loose floats packs them through GetVector2 or GetVector3 and calls the vector form of
 * the same name, and only the vector form reaches ExtendComponent. The packing helpers write to
 * two static scratch values shared by all callers, which is why calls have to stay on one thread.
 * Sibling index, parent and active state bypass ExtendComponent and go straight to the object or
 * its transform.
 */
#include "lua/ExtendGameObject.h"

#include "lua/ExtendComponent.h"

namespace Kelo {

Engine::Vector3 ExtendGameObject::GetVector3(float x, float y, float z) {
    // The next call overwrites this scratch value, but a vector handed out earlier keeps its
    // numbers because the return is by value.
    _vector3 = {x, y, z};
    return _vector3;
}

Engine::Vector2 ExtendGameObject::GetVector2(float x, float y) {
    _vector2 = {x, y};
    return _vector2;
}

void ExtendGameObject::SetAnchoredPosition(Engine::GameObject& t, float x, float y) {
    // Two arguments select the vector overload, so this does not call itself: (t, 10, 20) becomes
    // (t, {10, 20}).
    SetAnchoredPosition(t, GetVector2(x, y));
}
void ExtendGameObject::SetAnchoredPosition(Engine::GameObject& t, const Engine::Vector2& v) {
    // The kind of transform is not checked here, so the error for an object without a
    // RectTransform has to come out of this call.
    ExtendComponent::SetAnchoredPosition(t.transform(), v);
}
void ExtendGameObject::SetSizeDelta(Engine::GameObject& t, float x, float y) { SetSizeDelta(t, GetVector2(x, y)); }
void ExtendGameObject::SetSizeDelta(Engine::GameObject& t, const Engine::Vector2& v) {
    ExtendComponent::SetSizeDelta(t.transform(), v);
}
void ExtendGameObject::SetAnchorMax(Engine::GameObject& t, float x, float y) { SetAnchorMax(t, GetVector2(x, y)); }
void ExtendGameObject::SetAnchorMax(Engine::GameObject& t, const Engine::Vector2& v) {
    ExtendComponent::SetAnchorMax(t.transform(), v);
}
void ExtendGameObject::SetAnchorMin(Engine::GameObject& t, float x, float y) { SetAnchorMin(t, GetVector2(x, y)); }
void ExtendGameObject::SetAnchorMin(Engine::GameObject& t, const Engine::Vector2& v) {
    ExtendComponent::SetAnchorMin(t.transform(), v);
}
void ExtendGameObject::SetOffsetMin(Engine::GameObject& t, float x, float y) { SetOffsetMin(t, GetVector2(x, y)); }
void ExtendGameObject::SetOffsetMin(Engine::GameObject& t, const Engine::Vector2& v) {
    ExtendComponent::SetOffsetMin(t.transform(), v);
}
void ExtendGameObject::SetOffsetMax(Engine::GameObject& t, float x, float y) { SetOffsetMax(t, GetVector2(x, y)); }
void ExtendGameObject::SetOffsetMax(Engine::GameObject& t, const Engine::Vector2& v) {
    ExtendComponent::SetOffsetMax(t.transform(), v);
}
void ExtendGameObject::SetPivot(Engine::GameObject& t, float x, float y) { SetPivot(t, GetVector2(x, y)); }
void ExtendGameObject::SetPivot(Engine::GameObject& t, const Engine::Vector2& v) {
    ExtendComponent::SetPivot(t.transform(), v);
}
void ExtendGameObject::SetAnchoredPosition3D(Engine::GameObject& t, float x, float y, float z) {
    SetAnchoredPosition3D(t, GetVector3(x, y, z));
}
void ExtendGameObject::SetAnchoredPosition3D(Engine::GameObject& t, const Engine::Vector3& v) {
    ExtendComponent::SetAnchoredPosition3D(t.transform(), v);
}
void ExtendGameObject::SetPosition(Engine::GameObject& t, float x, float y, float z) {
    SetPosition(t, GetVector3(x, y, z));
}
void ExtendGameObject::SetPosition(Engine::GameObject& t, const Engine::Vector3& v) {
    ExtendComponent::SetPosition(t.transform(), v);
}
void ExtendGameObject::SetLocalPosition(Engine::GameObject& t, float x, float y, float z) {
    SetLocalPosition(t, GetVector3(x, y, z));
}
void ExtendGameObject::SetLocalPosition(Engine::GameObject& t, const Engine::Vector3& v) {
    ExtendComponent::SetLocalPosition(t.transform(), v);
}
void ExtendGameObject::SetLocalEulerAngles(Engine::GameObject& t, float x, float y, float z) {
    SetLocalEulerAngles(t, GetVector3(x, y, z));
}
void ExtendGameObject::SetLocalEulerAngles(Engine::GameObject& t, const Engine::Vector3& v) {
    ExtendComponent::SetLocalEulerAngles(t.transform(), v);
}
void ExtendGameObject::SetEulerAngles(Engine::GameObject& t, float x, float y, float z) {
    SetEulerAngles(t, GetVector3(x, y, z));
}
void ExtendGameObject::SetEulerAngles(Engine::GameObject& t, const Engine::Vector3& v) {
    ExtendComponent::SetEulerAngles(t.transform(), v);
}
void ExtendGameObject::SetLocalScale(Engine::GameObject& t, float x, float y, float z) {
    SetLocalScale(t, GetVector3(x, y, z));
}
void ExtendGameObject::SetLocalScale(Engine::GameObject& t, const Engine::Vector3& v) {
    ExtendComponent::SetLocalScale(t.transform(), v);
}
void ExtendGameObject::SetRotation(Engine::GameObject& t, float x, float y, float z) {
    // The three numbers are angles, not parts of a quaternion: (0, 90, 0) is a quarter turn about
    // y.
    SetRotation(t, GetVector3(x, y, z));
}
void ExtendGameObject::SetRotation(Engine::GameObject& t, const Engine::Vector3& v) {
    // The angles are passed on unchanged; turning them into a quaternion is left to
    // ExtendComponent.
    ExtendComponent::SetRotation(t.transform(), v);
}
void ExtendGameObject::SetLocalRotation(Engine::GameObject& t, float x, float y, float z) {
    SetLocalRotation(t, GetVector3(x, y, z));
}
void ExtendGameObject::SetLocalRotation(Engine::GameObject& t, const Engine::Vector3& v) {
    ExtendComponent::SetLocalRotation(t.transform(), v);
}

int32_t ExtendGameObject::GetSiblingIndex(Engine::GameObject& t) { return t.SiblingIndex(); }
// The index is handed on as given, with no range check at this level.
void ExtendGameObject::SetSiblingIndex(Engine::GameObject& t, int32_t idx) { t.SetSiblingIndex(idx); }
void ExtendGameObject::SetParent(Engine::GameObject& t, Engine::Transform* parent) {
    // The local position is worked out anew against the new parent: an object at world x 5 put
    // under an unrotated, unscaled parent at x 2 ends up at local x 3.
    t.transform().SetParent(parent, true);
}
void ExtendGameObject::SetActive(Engine::GameObject& t, bool visible) { t.SetActive(visible); }

}  // namespace Kelo
