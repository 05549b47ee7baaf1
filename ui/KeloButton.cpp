/*
 * Adds three things to the stock button and toggle: lookup by guide name, one global click
 * callback, and a click throttle shared between buttons. Controls enter the name registry when
 * enabled or named and leave it when disabled or destroyed. A button click passes the
 * second-finger check and the throttle, then goes to the global callback, then to the button's own
 * listeners; a toggle runs its listeners first. KeloButtonPress adds hold and repeat events, timed
 * in Update. RegisterUIControls makes the control types known to the component registry.
 */
#include "ui/KeloButton.h"

#include <exception>

#include "core/RuntimeRef.h"
#include "platform/engine/Debug.h"
#include "platform/engine/Time.h"

namespace Kelo {

using namespace Engine;

namespace {

std::map<std::string, Ref<Selectable>>& Registry() {
    static std::map<std::string, Ref<Selectable>> data;
    return data;
}

IGuideSelectable* GuideOf(Selectable* s) { return dynamic_cast<IGuideSelectable*>(s); }

// Seconds on the monotonic clock; a wall clock moved back must not block clicks for that long.
struct ThrottleClock {
    bool started = false;
    double last = 0;
};
// One clock for the whole process: a click accepted on one throttled button also holds back the
// others.
ThrottleClock& Throttle() {
    static ThrottleClock c;
    return c;
}

template <class... A>
void InvokeGuarded(const Event<A...>& event, const char* what, A... args) {
    // Each handler has its own try, so one that throws is logged and the rest still run.
    event.InvokeEach([what](auto call) {
        try { call(); } catch (const std::exception& e) {
            Debug::LogError(std::string("[UI] A ") + what + " handler failed: " + e.what());
        }
    }, args...);
}

}  // namespace

// ---- registry ----
void KeloSelectableRegistry::Add(IGuideSelectable& s) {
    if (s.guideName().empty()) return;
    // The last control added under a name wins and replaces the earlier entry.
    Registry()[s.guideName()] = Ref<Selectable>(&s.selectable());
}

void KeloSelectableRegistry::Remove(IGuideSelectable& s, const std::string& name) {
    auto& reg = Registry();
    auto it = reg.find(name);
    if (it == reg.end()) return;
    Selectable* entry = it->second.Get();
    // Erases only a dead entry or the caller's own. If A and then B register as "ok", disabling A
    // must leave B's entry in place.
    if (!entry || entry->IsDestroyed() || entry == &s.selectable()) reg.erase(it);
}

IGuideSelectable* KeloSelectableRegistry::GetSelectable(const std::string& name) {
    auto& reg = Registry();
    auto it = reg.find(name);
    if (it == reg.end()) return nullptr;
    Selectable* s = it->second.Get();
    if (!s || s->IsDestroyed()) {
        // Dead entries are dropped when looked up, so Count may include some until then.
        reg.erase(it);
        return nullptr;
    }
    // The entry is kept here: an inactive object may be shown again and must then be found under
    // its name.
    if (s->gameObject().IsBeingDestroyed() || !s->gameObject().activeInHierarchy()) return nullptr;
    return GuideOf(s);
}

size_t KeloSelectableRegistry::Count() { return Registry().size(); }
void KeloSelectableRegistry::Clear() { Registry().clear(); }

void NotifyGlobalClick(Component& control, const std::string& kind) {
    ILuaManager* lua = RuntimeRef::LuaManager();
    if (!lua) return;
    ClickAction action = lua->GetClickAction();
    if (!action) return;
    // A failing callback is logged and goes no further, so the control's own click handling still
    // completes.
    try {
        action(&control, kind);
    } catch (const std::exception& e) {
        Debug::LogError("[UI] The click handler failed for a " + kind + ": " + e.what());
    }
}

// ---- KeloButton ----
double KeloButton::LastThrottledClick() { return Throttle().started ? Throttle().last : -1; }
void KeloButton::ResetThrottleClock() { Throttle() = {}; }

void KeloButton::Awake() {
    Button::Awake();
    // The first button to wake starts the clock, so clicks right after it are throttled too. With
    // a 0.5 s interval and a wake at 10.0, a click at 10.3 is dropped and one at 10.6 passes and
    // becomes the new mark.
    if (!Throttle().started) Throttle() = {true, Time::RealtimeSinceStartup()};
}

void KeloButton::SetGuideName(const std::string& name) {
    // Has to run before the name changes, while the old key is still known; otherwise the old name
    // would go on leading to this button.
    if (!_guideName.empty()) KeloSelectableRegistry::Remove(*this, _guideName);
    _guideName = name;
    if (!_guideName.empty()) KeloSelectableRegistry::Add(*this);
}

void KeloButton::OnEnable() {
    Button::OnEnable();
    if (!_guideName.empty()) KeloSelectableRegistry::Add(*this);
}

void KeloButton::OnDisable() {
    Button::OnDisable();
    if (!_guideName.empty()) KeloSelectableRegistry::Remove(*this);
}

void KeloButton::OnDestroy() {
    Button::OnDestroy();
    if (!_guideName.empty()) KeloSelectableRegistry::Remove(*this);
}

void KeloButton::OnPointerClick(PointerEventData& e) {
    // The releasing pointer no longer counts as pressed: any other pressed one is a second finger.
    if (PointerInput::PressedCount() + 1 > 1) return;
    if (_throttle) {
        ThrottleClock& clock = Throttle();
        double now = Time::RealtimeSinceStartup();
        if (!clock.started) clock = {true, now};
        double elapsedMs = (now - clock.last) * 1000.0;
        // Negative only when engine time restarted: the old mark means nothing then.
        if (elapsedMs >= 0 && elapsedMs < double(_clickInterval) * 1000.0) return;
        // Only an accepted click moves the mark, so fast tapping does not lengthen the wait.
        clock.last = now;
    }
    // The callback may destroy this button, so the reference is taken beforehand and tested before
    // any member is used again.
    Ref<Component> self(this);
    NotifyGlobalClick(*this, "button");
    if (!self || IsDestroyed()) return;  // the handler destroyed the button
    Button::OnPointerClick(e);
}

void KeloButton::CopyAuthoredFields(const Component& source) {
    Button::CopyAuthoredFields(source);
    if (auto* b = dynamic_cast<const KeloButton*>(&source)) {
        audioName = b->audioName;
        _throttle = b->_throttle;
        _clickInterval = b->_clickInterval;
        // Goes through the setter so that the registry follows; the copy takes over the entry of a
        // source with the same name.
        SetGuideName(b->_guideName);
    }
}

// ---- KeloButtonPress ----
void KeloButtonPress::ResetAttribute() {
    // Called on disable, so a button hidden in mid-hold does not go on repeating when it is shown
    // again. onRelease is not called for it.
    isDown = false;
    isPress = false;
    downTime = 0;
    pressTime = 0;
}

void KeloButtonPress::OnDisable() {
    KeloButton::OnDisable();
    ResetAttribute();
}

void KeloButtonPress::OnPointerDown(PointerEventData&) {
    // The pressed-state visuals are left as they are on purpose.
    downTime = 0;
    isDown = true;
}

void KeloButtonPress::OnPointerUp(PointerEventData& e) {
    KeloButton::OnPointerUp(e);
    // isPress stays set here on purpose: the click that follows the release reads it in
    // OnPointerClick.
    isDown = false;
    InvokeGuarded(onRelease, "release");
}

void KeloButtonPress::OnPointerExit(PointerEventData& e) {
    KeloButton::OnPointerExit(e);
    isDown = false;
    isPress = false;
    InvokeGuarded(onRelease, "release");
}

void KeloButtonPress::OnPointerClick(PointerEventData& e) {
    // A release that ends a long press is not a click as well; the flag is used up, so the next
    // short tap counts.
    if (isPress) {
        isPress = false;
        return;
    }
    KeloButton::OnPointerClick(e);
}

// Say the hold time is 0.5, the interval 0.1 and a frame 0.04 s. The first onPress comes on the
// 13th frame, at 0.52, and then one every third frame, at 0.12. The timer restarts from 0 and
// drops the excess, so repeats fall on whole frames and come at most once per frame.
void KeloButtonPress::Update() {
    if (!isDown) return;
    float dt = float(Time::deltaTime());
    if (!isPress) {
        downTime += dt;
        if (downTime > pressDurationTime) {
            pressTime = 0;
            isPress = true;
            InvokeGuarded(onPress, "press");
        }
    } else {
        pressTime += dt;
        if (pressTime > pressInterval) {
            pressTime = 0;
            InvokeGuarded(onPress, "press");
        }
    }
}

void KeloButtonPress::CopyAuthoredFields(const Component& source) {
    KeloButton::CopyAuthoredFields(source);
    if (auto* b = dynamic_cast<const KeloButtonPress*>(&source)) {
        pressDurationTime = b->pressDurationTime;
        pressInterval = b->pressInterval;
    }
}

// ---- KeloToggle ----
void KeloToggle::SetGuideName(const std::string& name) {
    if (!_guideName.empty()) KeloSelectableRegistry::Remove(*this, _guideName);
    _guideName = name;
    if (!_guideName.empty()) KeloSelectableRegistry::Add(*this);
}

void KeloToggle::OnEnable() {
    Toggle::OnEnable();
    if (!_guideName.empty()) KeloSelectableRegistry::Add(*this);
}

void KeloToggle::OnDisable() {
    Toggle::OnDisable();
    if (!_guideName.empty()) KeloSelectableRegistry::Remove(*this);
}

void KeloToggle::OnDestroy() {
    Toggle::OnDestroy();
    // Also when it was named while disabled: the entry must not outlive the control.
    if (!_guideName.empty()) KeloSelectableRegistry::Remove(*this);
}

void KeloToggle::OnPointerClick(PointerEventData& e) {
    // Taken before the base call, because after it the toggle itself may be gone and only this
    // reference can tell.
    Ref<Component> self(this);
    Toggle::OnPointerClick(e);  // flips and notifies first; a listener may destroy the toggle
    if (!self || IsDestroyed()) return;
    NotifyGlobalClick(*this, "toggle");
}

void KeloToggle::CopyAuthoredFields(const Component& source) {
    Toggle::CopyAuthoredFields(source);
    if (auto* t = dynamic_cast<const KeloToggle*>(&source)) {
        audioName = t->audioName;
        // As with the button, the setter removes the old name's entry and adds the new one.
        SetGuideName(t->_guideName);
    }
}

}  // namespace Kelo

#include "platform/engine/ComponentRegistry.h"
#include "ui/KeloImages.h"
#include "ui/KeloRichTextUI.h"
#include "ui/OrderCtrl.h"
#include "ui/Overturn.h"
#include "ui/ScreenHelpers.h"
#include "ui/SpriteLayoutGroup.h"

namespace Kelo {

void RegisterUIControls() {
    // Later calls return at once, so each start-up path may call this. The flag has no lock: two
    // threads must not make the first call together.
    static bool done = false;
    if (done) return;
    done = true;
    Engine::RegisterPhysics2DComponents();  // the irregular image's collider
    using Engine::ComponentRegistry;
    // A control type added to this list needs its own line with the name it is to be created by.
    ComponentRegistry::Register<KeloButton>("Kelo.KeloButton");
    ComponentRegistry::Register<KeloButtonPress>("Kelo.KeloButtonPress");
    ComponentRegistry::Register<KeloToggle>("Kelo.KeloToggle");
    ComponentRegistry::Register<KeloIrregularImage>("Kelo.KeloIrregularImage");
    ComponentRegistry::Register<ImageEmpty>("Kelo.ImageEmpty");
    ComponentRegistry::Register<SpriteLayoutGroup>("Kelo.SpriteLayoutGroup");
    ComponentRegistry::Register<ScreenSetting>("Kelo.ScreenSetting");
    ComponentRegistry::Register<BgSetting>("Kelo.BgSetting");
    ComponentRegistry::Register<CanvasHelper>("Kelo.CanvasHelper");
    ComponentRegistry::Register<SafeAreaFixPos>("Kelo.SafeAreaFixPos");
    ComponentRegistry::Register<KeloRichTextUI>("Kelo.KeloRichTextUI");
    ComponentRegistry::Register<OrderCtrl>("Kelo.OrderCtrl");
}

}  // namespace Kelo
