/*
 * Moves, sizes and re-parents scene objects through any component attached to them. Overloads
 * taking plain numbers pack them into a vector and forward to the vector overload, which does the
 * work, so a change in behaviour belongs in the vector form. Layout setters first resolve the
 * RectTransform and throw before changing anything if there is none; the position, rotation and
 * scale setters work on any transform. The two scratch vectors are static and unguarded, which
 * ties the number overloads to one thread.
 */
#include "lua/ExtendComponent.h"

#include <stdexcept>
#include <string>

namespace Kelo {

namespace {
// The cast fails for an object with a plain Transform. member is the calling setter's name and
// leads the message, as in "SetPivot: 'Icon' has no RectTransform".
Engine::RectTransform& Layout(Engine::Component& target, const char* member) {
    auto* rt = dynamic_cast<Engine::RectTransform*>(&target.transform());
    if (!rt)
        throw std::invalid_argument(std::string(member) + ": '" + target.gameObject().Name() +
                                    "' has no RectTransform");
    return *rt;
}
}  // namespace

// The next call overwrites the scratch value, but the caller holds a copy, so a vector returned
// earlier does not change.
Engine::Vector3 ExtendComponent::GetVector3(float x, float y, float z) {
    _vector3 = {x, y, z};
    return _vector3;
}

Engine::Vector2 ExtendComponent::GetVector2(float x, float y) {
    _vector2 = {x, y};
    return _vector2;
}

// The Vector2 result selects the other overload, so this does not call itself.
void ExtendComponent::SetAnchoredPosition(Engine::Component& t, float x, float y) {
    SetAnchoredPosition(t, GetVector2(x, y));
}
void ExtendComponent::SetAnchoredPosition(Engine::Component& t, const Engine::Vector2& v) {
    Layout(t, "SetAnchoredPosition").SetAnchoredPosition(v);
}

void ExtendComponent::SetAnchoredPosition3D(Engine::Component& t, float x, float y, float z) {
    SetAnchoredPosition3D(t, GetVector3(x, y, z));
}
// Sets x and y as an anchored position and z as a local coordinate, in two steps.
void ExtendComponent::SetAnchoredPosition3D(Engine::Component& t, const Engine::Vector3& v) {
    auto& rt = Layout(t, "SetAnchoredPosition3D");
    rt.SetAnchoredPosition({v.x, v.y});
    // Read after the anchored position is set, since that can move the local x and y; values read
    // earlier would undo the move. If (10, 20, 5) is requested and the local position is then
    // (110, 70, 0), (110, 70, 5) is written.
    Engine::Vector3 local = rt.localPosition();
    rt.SetLocalPosition({local.x, local.y, v.z});
}

void ExtendComponent::SetSizeDelta(Engine::Component& t, float x, float y) { SetSizeDelta(t, GetVector2(x, y)); }
void ExtendComponent::SetSizeDelta(Engine::Component& t, const Engine::Vector2& v) {
    Layout(t, "SetSizeDelta").SetSizeDelta(v);
}

void ExtendComponent::SetAnchorMax(Engine::Component& t, float x, float y) { SetAnchorMax(t, GetVector2(x, y)); }
// Passed on as given: nothing here limits the range or compares it with the minimum anchor, which
// is set separately.
void ExtendComponent::SetAnchorMax(Engine::Component& t, const Engine::Vector2& v) {
    Layout(t, "SetAnchorMax").SetAnchorMax(v);
}

void ExtendComponent::SetAnchorMin(Engine::Component& t, float x, float y) { SetAnchorMin(t, GetVector2(x, y)); }
void ExtendComponent::SetAnchorMin(Engine::Component& t, const Engine::Vector2& v) {
    Layout(t, "SetAnchorMin").SetAnchorMin(v);
}

void ExtendComponent::SetOffsetMin(Engine::Component& t, float x, float y) { SetOffsetMin(t, GetVector2(x, y)); }
// The minimum and maximum offsets are set independently; changing both takes two calls.
void ExtendComponent::SetOffsetMin(Engine::Component& t, const Engine::Vector2& v) {
    Layout(t, "SetOffsetMin").SetOffsetMin(v);
}

void ExtendComponent::SetOffsetMax(Engine::Component& t, float x, float y) { SetOffsetMax(t, GetVector2(x, y)); }
void ExtendComponent::SetOffsetMax(Engine::Component& t, const Engine::Vector2& v) {
    Layout(t, "SetOffsetMax").SetOffsetMax(v);
}

void ExtendComponent::SetPivot(Engine::Component& t, float x, float y) { SetPivot(t, GetVector2(x, y)); }
void ExtendComponent::SetPivot(Engine::Component& t, const Engine::Vector2& v) { Layout(t, "SetPivot").SetPivot(v); }

void ExtendComponent::SetPosition(Engine::Component& t, float x, float y, float z) {
    SetPosition(t, GetVector3(x, y, z));
}
// Uses the base transform, so objects without a RectTransform are accepted and nothing is thrown
// here.
void ExtendComponent::SetPosition(Engine::Component& t, const Engine::Vector3& v) { t.transform().SetPosition(v); }

void ExtendComponent::SetLocalPosition(Engine::Component& t, float x, float y, float z) {
    SetLocalPosition(t, GetVector3(x, y, z));
}
void ExtendComponent::SetLocalPosition(Engine::Component& t, const Engine::Vector3& v) {
    t.transform().SetLocalPosition(v);
}

void ExtendComponent::SetLocalEulerAngles(Engine::Component& t, float x, float y, float z) {
    SetLocalEulerAngles(t, GetVector3(x, y, z));
}
// Relative to the parent, unlike SetEulerAngles, which sets the world rotation.
void ExtendComponent::SetLocalEulerAngles(Engine::Component& t, const Engine::Vector3& v) {
    t.transform().SetLocalEulerAngles(v);
}

void ExtendComponent::SetEulerAngles(Engine::Component& t, float x, float y, float z) {
    SetEulerAngles(t, GetVector3(x, y, z));
}
void ExtendComponent::SetEulerAngles(Engine::Component& t, const Engine::Vector3& v) {
    t.transform().SetEulerAngles(v);
}

void ExtendComponent::SetLocalScale(Engine::Component& t, float x, float y, float z) {
    SetLocalScale(t, GetVector3(x, y, z));
}
void ExtendComponent::SetLocalScale(Engine::Component& t, const Engine::Vector3& v) { t.transform().SetLocalScale(v); }

// The three numbers are angles, not quaternion components: (0, 90, 0) has the same effect here as
// in SetEulerAngles.
void ExtendComponent::SetRotation(Engine::Component& t, float x, float y, float z) {
    SetRotation(t, GetVector3(x, y, z));
}
// The transform builds the quaternion from the angles, so rotations and Euler setters agree.
void ExtendComponent::SetRotation(Engine::Component& t, const Engine::Vector3& v) { t.transform().SetEulerAngles(v); }

void ExtendComponent::SetLocalRotation(Engine::Component& t, float x, float y, float z) {
    SetLocalRotation(t, GetVector3(x, y, z));
}
// The same call as in SetLocalEulerAngles, so the two names are interchangeable for scripts.
void ExtendComponent::SetLocalRotation(Engine::Component& t, const Engine::Vector3& v) {
    t.transform().SetLocalEulerAngles(v);
}

// Sibling order is kept by the scene object, so this reaches it through gameObject() and not the
// transform.
int32_t ExtendComponent::GetSiblingIndex(Engine::Component& t) { return t.gameObject().SiblingIndex(); }
void ExtendComponent::SetSiblingIndex(Engine::Component& t, int32_t idx) { t.gameObject().SetSiblingIndex(idx); }
void ExtendComponent::SetParent(Engine::Component& t, Engine::Transform* parent) {
    // With true the object stays where it is in the world, so its local values may change to fit
    // the new parent.
    t.transform().SetParent(parent, true);
}
// Switches the whole scene object, not just the component passed in.
void ExtendComponent::SetActive(Engine::Component& t, bool visible) { t.gameObject().SetActive(visible); }

}  // namespace Kelo
