/*
 * Implements the interactive controls: pointer events change a control's flags or value, and its
 * look is then derived afresh from them. One selection is shared by all selectables and moves on a
 * press. Value changes follow a fixed order: store the value, update the visuals, then run the
 * handlers, since a handler may read the control or destroy it. Toggles in a group also switch
 * each other off through the group, with the handlers of those switched off running before the
 * handlers of the one switched on.
 */
#include "platform/ui/Selectable.h"

#include <algorithm>
#include <cmath>

#include "platform/engine/Debug.h"
#include "platform/ui/UISystem.h"

namespace Engine {

namespace {
Ref<Selectable>& Current() {
    static Ref<Selectable> c;
    return c;
}
// Runs an event's handlers; one that throws is logged and the rest still run.
template <class E, class... A>
void Notify(const E& event, const char* what, A... args) {
    // The arguments are taken by value, so they outlive a sender that a handler destroys. Only
    // exceptions derived from std::exception are caught.
    event.InvokeEach([what](auto call) {
        try { call(); } catch (const std::exception& e) {
            Debug::LogError(std::string("[UI] A ") + what + " handler failed: " + e.what());
        }
    }, args...);
}
}  // namespace

Selectable* Selectable::current() { return Current().Get(); }

void Selectable::Awake() {
    // A graphic assigned beforehand is kept; otherwise the one on the same object takes the tint.
    if (!_targetGraphic) _targetGraphic = GetComponent<Graphic>();
}

void Selectable::SetInteractable(bool v) {
    _interactable = v;
    // Giving up the selection here means the control doesn't come back as Selected when it is made
    // interactable again.
    if (!v && Current() == this) Current() = nullptr;
    ApplyState();
}

bool Selectable::IsInteractable() const { return _interactable && isActiveAndEnabled(); }

// The order of the tests is the precedence. A pressed control is also the current one, so testing
// Selected first would hide Pressed; after release it shows Selected even with the pointer still
// inside.
SelectionState Selectable::currentSelectionState() const {
    if (!IsInteractable()) return SelectionState::Disabled;
    if (_pointerDown) return SelectionState::Pressed;
    if (Current().Get() == this) return SelectionState::Selected;
    if (_pointerInside) return SelectionState::Highlighted;
    return SelectionState::Normal;
}

void Selectable::ApplyState() {
    Graphic* g = _targetGraphic.Get();
    if (!g || transition != Transition::ColorTint) return;
    Color c = _colors.normalColor;
    switch (currentSelectionState()) {
        case SelectionState::Normal: c = _colors.normalColor; break;
        case SelectionState::Highlighted: c = _colors.highlightedColor; break;
        case SelectionState::Pressed: c = _colors.pressedColor; break;
        case SelectionState::Selected: c = _colors.selectedColor; break;
        case SelectionState::Disabled: c = _colors.disabledColor; break;
    }
    g->SetTint(c * _colors.colorMultiplier);
}

void Selectable::OnPointerEnter(PointerEventData&) { _pointerInside = true; ApplyState(); }
void Selectable::OnPointerExit(PointerEventData&) { _pointerInside = false; ApplyState(); }

void Selectable::OnPointerDown(PointerEventData&) {
    if (!IsInteractable()) return;
    _pointerDown = true;
    Selectable* previous = Current().Get();
    // Moved before the previous control is refreshed, which would otherwise still find itself
    // current and keep its selected tint.
    Current() = this;
    if (previous && previous != this) previous->ApplyState();
    ApplyState();
}

// Doesn't ask IsInteractable(), so a control disabled in mid-press still drops its pressed flag.
void Selectable::OnPointerUp(PointerEventData&) {
    _pointerDown = false;
    ApplyState();
}

void Selectable::OnDisable() {
    // Both flags are dropped so that a control enabled again later doesn't start out pressed or
    // highlighted from an old pointer.
    _pointerDown = false;
    _pointerInside = false;
    if (Current() == this) Current() = nullptr;
    ApplyState();
}

void Selectable::OnDestroy() {
    if (Current() == this) Current() = nullptr;
}

void Selectable::CopyAuthoredFields(const Component& source) {
    if (auto* s = dynamic_cast<const Selectable*>(&source)) {
        _interactable = s->_interactable;
        transition = s->transition;
        _colors = s->_colors;
    }
}

void Button::OnPointerClick(PointerEventData&) {
    if (!IsInteractable()) return;
    // Last use of `this`: a click handler may destroy the button.
    Notify(onClick, "click");
}

// ---- Toggle ----
void Toggle::ShowGraphic() {
    if (Graphic* g = _graphic.Get()) g->gameObject().SetActive(_isOn);
}

// Skips the group as well as the handlers: the other toggles keep their state.
void Toggle::SetIsOnWithoutNotify(bool v) {
    _isOn = v;
    ShowGraphic();
}

void Toggle::SetIsOn(bool v) {
    if (v == _isOn) return;
    ToggleGroup* group = _group.Get();
    if (!v && group && !group->allowSwitchOff) {
        bool otherOn = false;
        // Emptied references and this toggle itself don't count as another one that is on.
        for (auto& t : group->_toggles) if (t && t.Get() != this && t->isOn()) otherOn = true;
        if (!otherOn) return;  // the group keeps one toggle on
    }
    _isOn = v;
    ShowGraphic();
    // Handlers of the other toggles run inside NotifyToggleOn and may destroy this one; the
    // reference tells whether onValueChanged can still be touched.
    Ref<Toggle> self(this);
    if (v && group) group->NotifyToggleOn(*this);  // turns the others off: their handlers run first
    if (!self) return;
    Notify(onValueChanged, "toggle", _isOn);
}

void Toggle::SetGroup(Ref<ToggleGroup> g) {
    // Emptied references are swept out on the way. Setting the same group again removes the entry
    // before adding it, so no toggle is listed twice.
    if (ToggleGroup* old = _group.Get())
        std::erase_if(old->_toggles, [this](const Ref<Toggle>& t) { return !t || t.Get() == this; });
    _group = std::move(g);
    if (ToggleGroup* ng = _group.Get()) {
        ng->_toggles.emplace_back(this);
        // A toggle that joins while on wins over those already in the group.
        if (_isOn) ng->NotifyToggleOn(*this);
    }
}

void Toggle::OnPointerClick(PointerEventData&) {
    if (!IsInteractable()) return;
    // Goes through the group's rule, so clicking the last toggle that is on may change nothing.
    SetIsOn(!_isOn);
}

void Toggle::OnDestroy() {
    Selectable::OnDestroy();
    if (ToggleGroup* g = _group.Get())
        std::erase_if(g->_toggles, [this](const Ref<Toggle>& t) { return !t || t.Get() == this; });
}

void Toggle::CopyAuthoredFields(const Component& source) {
    Selectable::CopyAuthoredFields(source);
    if (auto* t = dynamic_cast<const Toggle*>(&source)) _isOn = t->_isOn;
}

void ToggleGroup::NotifyToggleOn(Toggle& toggle) {
    Ref<ToggleGroup> self(this);
    // Handlers may add or remove toggles, which would invalidate iteration over the live list.
    // They may also destroy the group, hence the test of self on each round.
    auto copy = _toggles;
    for (auto& t : copy) {
        if (!self) return;
        Toggle* other = t.Get();
        if (!other || other == &toggle || !other->isOn()) continue;
        other->_isOn = false;
        other->ShowGraphic();
        Notify(other->onValueChanged, "toggle", false);
    }
}

bool ToggleGroup::AnyTogglesOn() const {
    return std::any_of(_toggles.begin(), _toggles.end(), [](const Ref<Toggle>& t) { return t && t->isOn(); });
}

void ToggleGroup::CopyAuthoredFields(const Component& source) {
    if (auto* g = dynamic_cast<const ToggleGroup*>(&source)) allowSwitchOff = g->allowSwitchOff;
}

// ---- Slider ----
float Slider::Clamp(float v) const {
    // The limits may be given in reverse, and std::clamp needs them in order.
    float lo = std::min(_min, _max), hi = std::max(_min, _max);
    // NaN would pass through the clamp unchanged; it and the infinities become the lower limit.
    if (!std::isfinite(v)) v = lo;
    v = std::clamp(v, lo, hi);
    if (_wholeNumbers) v = std::round(v);
    return v;
}

float Slider::normalizedValue() const {
    if (_max == _min) return 0;
    // Works for reversed limits too: from 10 to 0, a value of 7.5 gives -2.5 / -10 = 0.25.
    return std::clamp((_value - _min) / (_max - _min), 0.0f, 1.0f);
}

void Slider::SetValueWithoutNotify(float v) {
    _value = Clamp(v);
    UpdateVisuals();
}

void Slider::SetValue(float v) {
    float nv = Clamp(v);
    // An unchanged value still refreshes the visuals, which depend on the limits and direction as
    // well, but runs no handlers.
    if (nv == _value) { UpdateVisuals(); return; }
    _value = nv;
    UpdateVisuals();
    Notify(onValueChanged, "slider", _value);
}

void Slider::UpdateVisuals() {
    float n = normalizedValue();
    bool horizontal = _direction == Direction::LeftToRight || _direction == Direction::RightToLeft;
    bool reverse = _direction == Direction::RightToLeft || _direction == Direction::TopToBottom;
    if (RectTransform* fill = _fillRect.Get()) {
        Vector2 mn(0, 0), mx(1, 1);
        int axis = horizontal ? 0 : 1;
        // At n = 0.25 the fill spans 0 to 0.25 of its parent, or 0.75 to 1 when reversed.
        if (reverse) mn[axis] = 1 - n; else mx[axis] = n;
        if (fill->anchorMin() != mn) fill->SetAnchorMin(mn);
        if (fill->anchorMax() != mx) fill->SetAnchorMax(mx);
    }
    if (RectTransform* handle = _handleRect.Get()) {
        Vector2 mn(0, 0), mx(1, 1);
        int axis = horizontal ? 0 : 1;
        // Both anchors meet at one point along the axis, so the handle moves without stretching
        // that way.
        mn[axis] = mx[axis] = reverse ? 1 - n : n;
        if (handle->anchorMin() != mn) handle->SetAnchorMin(mn);
        if (handle->anchorMax() != mx) handle->SetAnchorMax(mx);
    }
}

void Slider::UpdateDrag(const glm::vec2& screenPoint) {
    // The track: the fill's parent, else the handle's, else the slider itself.
    RectTransform* track = nullptr;
    if (RectTransform* f = _fillRect.Get()) track = dynamic_cast<RectTransform*>(f->parent());
    if (!track) if (RectTransform* h = _handleRect.Get()) track = dynamic_cast<RectTransform*>(h->parent());
    if (!track) track = dynamic_cast<RectTransform*>(&transform());
    if (!track) return;
    Vector3 local = track->InverseTransformPoint(Vector3(screenPoint, 0));
    Rect r = track->rect();
    bool horizontal = _direction == Direction::LeftToRight || _direction == Direction::RightToLeft;
    bool reverse = _direction == Direction::RightToLeft || _direction == Direction::TopToBottom;
    float len = horizontal ? r.width : r.height;
    if (len <= 0) return;
    // Measured from the rectangle's own edge, as its origin needn't be 0: with r.x = -100, a
    // length of 200 and local.x = 50, t is 0.75, or 0.25 once reversed.
    float t = horizontal ? (local.x - r.x) / len : (local.y - r.y) / len;
    t = std::clamp(t, 0.0f, 1.0f);
    if (reverse) t = 1 - t;
    SetNormalizedValue(t);  // may destroy this
}

void Slider::OnPointerDown(PointerEventData& e) {
    if (!IsInteractable()) return;
    Ref<Slider> self(this);
    Selectable::OnPointerDown(e);
    // A press moves the value to the pointer at once, before any drag.
    if (self) UpdateDrag(e.position);
}

// Nothing to prepare: OnDrag works from the pointer's absolute position, not from the distance
// moved.
void Slider::OnBeginDrag(PointerEventData&) {}

void Slider::OnDrag(PointerEventData& e) {
    if (!IsInteractable()) return;
    UpdateDrag(e.position);
}

void Slider::CopyAuthoredFields(const Component& source) {
    Selectable::CopyAuthoredFields(source);
    if (auto* s = dynamic_cast<const Slider*>(&source)) {
        _min = s->_min;
        _max = s->_max;
        // Stored directly, so copying runs no handlers and moves no anchors.
        _value = s->_value;
        _wholeNumbers = s->_wholeNumbers;
        _direction = s->_direction;
    }
}

}  // namespace Engine
