#pragma once
// The host's buttons and toggles: every click goes first to the scripts' one click handler
// (sounds, logging, tutorials), then to the control's own listeners. Controls with a guide name
// are found by that name through the selectable registry (tutorial scripts point at them).
#include <map>
#include <string>

#include "platform/engine/Delegate.h"
#include "platform/ui/Selectable.h"

namespace Kelo {

class IGuideSelectable {
public:
    virtual ~IGuideSelectable() = default;
    virtual const std::string& guideName() const = 0;
    virtual void SetGuideName(const std::string& name) = 0;
    // The control itself (its liveness and its object's activity decide lookups).
    virtual Engine::Selectable& selectable() = 0;
};

// Guide name -> control; the last one added under a name wins. Entries are weak: a destroyed
// control is never handed out, whatever path it left by.
class KeloSelectableRegistry {
public:
    static void Add(IGuideSelectable& s);
    // Removes the entry of `s`'s current name when it is `s`, dead, or missing.
    static void Remove(IGuideSelectable& s) { Remove(s, s.guideName()); }
    static void Remove(IGuideSelectable& s, const std::string& name);
    // The control under `name` when it is alive and its object active in the hierarchy.
    static IGuideSelectable* GetSelectable(const std::string& name);
    static size_t Count();
    static void Clear();
};

// Calls the scripts' click handler with (control, kind) when there is one.
void NotifyGlobalClick(Engine::Component& control, const std::string& kind);

class KeloButton : public Engine::Button, public IGuideSelectable {
public:
    std::string_view TypeName() const override { return "Kelo.KeloButton"; }

    std::string audioName;
    bool throttle() const { return _throttle; }
    void SetThrottle(bool v) { _throttle = v; }
    float clickInterval() const { return _clickInterval; }
    void SetClickInterval(float seconds) { _clickInterval = seconds; }
    const std::string& guideName() const override { return _guideName; }
    void SetGuideName(const std::string& name) override;
    Engine::Selectable& selectable() override { return *this; }

    // Seconds on the monotonic engine clock of the last accepted throttled click of any button
    // (the first button's creation until then); negative before the first button.
    static double LastThrottledClick();
    // Forgets the shared throttle time (engine time restarted).
    static void ResetThrottleClock();

    void OnPointerClick(Engine::PointerEventData& e) override;
    void CopyAuthoredFields(const Engine::Component& source) override;

protected:
    void Awake() override;
    void OnEnable() override;
    void OnDisable() override;
    void OnDestroy() override;

private:
    bool _throttle = false;
    float _clickInterval = 1;
    std::string _guideName;
};

// A button that pulses `onPress` while held and reports the release; the click that ends a long
// press is swallowed.
class KeloButtonPress final : public KeloButton {
public:
    std::string_view TypeName() const override { return "Kelo.KeloButtonPress"; }

    float pressDurationTime = 0.5f;
    float pressInterval = 0.2f;
    Engine::Event<> onPress;
    Engine::Event<> onRelease;
    bool isDown = false;
    bool isPress = false;
    float downTime = 0;
    float pressTime = 0;

    void ResetAttribute();
    void OnPointerDown(Engine::PointerEventData& e) override;
    void OnPointerUp(Engine::PointerEventData& e) override;
    void OnPointerExit(Engine::PointerEventData& e) override;
    void OnPointerClick(Engine::PointerEventData& e) override;
    void CopyAuthoredFields(const Engine::Component& source) override;

protected:
    void Update() override;
    void OnDisable() override;
};

class KeloToggle final : public Engine::Toggle, public IGuideSelectable {
public:
    std::string_view TypeName() const override { return "Kelo.KeloToggle"; }

    std::string audioName;
    const std::string& guideName() const override { return _guideName; }
    void SetGuideName(const std::string& name) override;
    Engine::Selectable& selectable() override { return *this; }

    void OnPointerClick(Engine::PointerEventData& e) override;
    void CopyAuthoredFields(const Engine::Component& source) override;

protected:
    void OnEnable() override;
    void OnDisable() override;
    void OnDestroy() override;

private:
    std::string _guideName;
};

}  // namespace Kelo

namespace Kelo {
// Makes the host's controls creatable by type name (templates, AddComponent from scripts). Once.
void RegisterUIControls();
}  // namespace Kelo
