#pragma once
// Controls that react to the pointer: a selectable tracks its state (normal, highlighted,
// pressed, selected, disabled) and tints its target graphic; buttons click, toggles flip, sliders
// follow a drag. Their events call out: a handler may destroy the control, so nothing of it is
// touched after a call out without checking its Ref.
#include <glm/vec2.hpp>

#include "platform/engine/Delegate.h"
#include "platform/ui/Graphic.h"
#include "platform/ui/PointerEvents.h"

namespace Engine {

struct ColorBlock {
    Color normalColor{1, 1, 1, 1};
    Color highlightedColor{0.96f, 0.96f, 0.96f, 1};
    Color pressedColor{0.78f, 0.78f, 0.78f, 1};
    Color selectedColor{0.96f, 0.96f, 0.96f, 1};
    Color disabledColor{0.78f, 0.78f, 0.78f, 0.5f};
    float colorMultiplier = 1;
};

enum class SelectionState { Normal = 0, Highlighted = 1, Pressed = 2, Selected = 3, Disabled = 4 };

class Selectable : public Behaviour,
                   public IPointerEnterHandler, public IPointerExitHandler,
                   public IPointerDownHandler, public IPointerUpHandler {
public:
    enum class Transition { None = 0, ColorTint = 1 };
    std::string_view TypeName() const override { return "Engine.UI.Selectable"; }

    bool interactable() const { return _interactable; }
    void SetInteractable(bool v);
    Transition transition = Transition::ColorTint;
    const ColorBlock& colors() const { return _colors; }
    void SetColors(const ColorBlock& c) { _colors = c; ApplyState(); }
    Ref<Graphic> targetGraphic() const { return _targetGraphic; }
    void SetTargetGraphic(Ref<Graphic> g) { _targetGraphic = std::move(g); ApplyState(); }
    SelectionState currentSelectionState() const;
    // Interactable, enabled and on an active object.
    bool IsInteractable() const;
    // The selectable the pointer last pressed (selected until another press elsewhere).
    static Selectable* current();

    void OnPointerEnter(PointerEventData&) override;
    void OnPointerExit(PointerEventData&) override;
    void OnPointerDown(PointerEventData&) override;
    void OnPointerUp(PointerEventData&) override;

    void CopyAuthoredFields(const Component& source) override;

protected:
    void Awake() override;
    void OnEnable() override { ApplyState(); }
    void OnDisable() override;
    void OnDestroy() override;
    void ApplyState();

private:
    bool _interactable = true;
    bool _pointerInside = false;
    bool _pointerDown = false;
    ColorBlock _colors;
    Ref<Graphic> _targetGraphic;
};

// Not final: the host's buttons and toggles add a click handler and a guide name.
class Button : public Selectable, public IPointerClickHandler {
public:
    std::string_view TypeName() const override { return "Engine.UI.Button"; }
    Event<> onClick;
    void OnPointerClick(PointerEventData&) override;
};

class ToggleGroup;

class Toggle : public Selectable, public IPointerClickHandler {
public:
    std::string_view TypeName() const override { return "Engine.UI.Toggle"; }

    bool isOn() const { return _isOn; }
    void SetIsOn(bool v);              // notifies onValueChanged when it changes
    void SetIsOnWithoutNotify(bool v);
    Ref<Graphic> graphic() const { return _graphic; }   // shown while on
    void SetGraphic(Ref<Graphic> g) { _graphic = std::move(g); ShowGraphic(); }
    Ref<ToggleGroup> group() const { return _group; }
    void SetGroup(Ref<ToggleGroup> g);
    Event<bool> onValueChanged;

    void OnPointerClick(PointerEventData&) override;
    void CopyAuthoredFields(const Component& source) override;

protected:
    void OnDestroy() override;

private:
    friend class ToggleGroup;
    void ShowGraphic();
    bool _isOn = false;
    Ref<Graphic> _graphic;
    Ref<ToggleGroup> _group;
};

// At most one toggle of the group is on; with allowSwitchOff false one always is.
class ToggleGroup final : public Behaviour {
public:
    std::string_view TypeName() const override { return "Engine.UI.ToggleGroup"; }
    bool allowSwitchOff = false;
    void NotifyToggleOn(Toggle& toggle);
    bool AnyTogglesOn() const;
    void CopyAuthoredFields(const Component& source) override;

private:
    friend class Toggle;
    std::vector<Ref<Toggle>> _toggles;
};

class Slider final : public Selectable, public IDragHandler, public IBeginDragHandler {
public:
    enum class Direction { LeftToRight = 0, RightToLeft = 1, BottomToTop = 2, TopToBottom = 3 };
    std::string_view TypeName() const override { return "Engine.UI.Slider"; }

    float minValue() const { return _min; }
    void SetMinValue(float v) { _min = v; SetValue(_value); }
    float maxValue() const { return _max; }
    void SetMaxValue(float v) { _max = v; SetValue(_value); }
    bool wholeNumbers() const { return _wholeNumbers; }
    void SetWholeNumbers(bool v) { _wholeNumbers = v; SetValue(_value); }
    Direction direction() const { return _direction; }
    void SetDirection(Direction d) { _direction = d; UpdateVisuals(); }
    float value() const { return _value; }
    void SetValue(float v);               // clamped (and rounded); notifies when it changes
    void SetValueWithoutNotify(float v);
    float normalizedValue() const;
    void SetNormalizedValue(float v) { SetValue(_min + (_max - _min) * v); }
    // The fill's anchors and the handle's anchors follow the value along the slider's rectangle
    // (the fill rect's parent's rectangle, as the handle's).
    Ref<RectTransform> fillRect() const { return _fillRect; }
    void SetFillRect(Ref<RectTransform> r) { _fillRect = std::move(r); UpdateVisuals(); }
    Ref<RectTransform> handleRect() const { return _handleRect; }
    void SetHandleRect(Ref<RectTransform> r) { _handleRect = std::move(r); UpdateVisuals(); }
    Event<float> onValueChanged;

    void OnPointerDown(PointerEventData&) override;
    void OnBeginDrag(PointerEventData&) override;
    void OnDrag(PointerEventData&) override;
    void CopyAuthoredFields(const Component& source) override;

private:
    float Clamp(float v) const;
    void UpdateVisuals();
    // Moves the value to a screen point; may destroy this (it notifies).
    void UpdateDrag(const glm::vec2& screenPoint);
    float _min = 0, _max = 1, _value = 0;
    bool _wholeNumbers = false;
    Direction _direction = Direction::LeftToRight;
    Ref<RectTransform> _fillRect;
    Ref<RectTransform> _handleRect;
};

}  // namespace Engine
