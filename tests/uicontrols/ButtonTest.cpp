// Buttons, long-press buttons and toggles driven by real pointer input on the manual clock: the
// global click handler, the shared click throttle (also across a wall-clock change), multi-touch,
// long-press pulses and releases, the guide-name registry, and callbacks that destroy their own
// control.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/engine/Time.h"
#include "platform/ui/Image.h"
#include "tests/uicontrols/UiControlsFixture.h"
#include "ui/KeloButton.h"

using namespace Engine;
using namespace Kelo;
using Strings = std::vector<std::string>;

namespace {

class Controls : public KeloTest::UiControlsTest {
protected:
    template <class B = KeloButton>
    B& MakeButton(const std::string& name, glm::vec2 centre) {
        auto& go = Box(name, *canvasObject, centre, {80, 40});
        go.AddComponent<Image>();
        auto& b = go.AddComponent<B>();
        b.onClick.Add([this, name] { heard.push_back(name + ":listener"); });
        return b;
    }
    KeloToggle& MakeToggle(const std::string& name, glm::vec2 centre) {
        auto& go = Box(name, *canvasObject, centre, {80, 40});
        go.AddComponent<Image>();
        return go.AddComponent<KeloToggle>();
    }
};

// Screen points of the three buttons the throttle cases use.
const glm::vec2 kA{100, 100}, kB{200, 100}, kC{300, 100};

struct ClickStep {
    double at;          // seconds after the previous step (the clock moves, then the click lands)
    double wallShift;   // the device's wall clock is moved by this much first
    char button;        // 'A' and 'B' throttled with interval 1, 'C' not throttled
    bool accepted;
};
struct ThrottleCase {
    const char* name;
    std::vector<ClickStep> steps;
};

TEST_F(Controls, ThrottleIsSharedMeasuredOnTheMonotonicClockAndStartsAtTheFirstButton) {
    const std::vector<ThrottleCase> cases = {
        {"two throttled buttons 0.5 s apart", {{2, 0, 'A', true}, {0.5, 0, 'B', false}, {0.6, 0, 'B', true}}},
        {"0.5 s after the first button was created", {{0.5, 0, 'A', false}, {1.5, 0, 'A', true}}},
        {"an unthrottled click neither checks nor moves the clock",
         {{2, 0, 'A', true}, {0.2, 0, 'C', true}, {0.3, 0, 'B', false}, {0.6, 0, 'A', true}}},
        {"the wall clock moved back an hour", {{2, 0, 'A', true}, {1.5, -3600, 'B', true}, {0.2, -7200, 'A', false}}},
        {"the wall clock moved forward a day", {{2, 0, 'A', true}, {0.5, 86400, 'B', false}, {0.6, 0, 'A', true}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        KeloButton::ResetThrottleClock();
        auto& a = MakeButton("A", {-100, 0});
        auto& b = MakeButton("B", {0, 0});
        auto& u = MakeButton("C", {100, 0});
        a.SetThrottle(true);
        b.SetThrottle(true);
        EXPECT_FALSE(u.throttle());
        for (size_t i = 0; i < c.steps.size(); ++i) {
            const ClickStep& s = c.steps[i];
            heard.clear();
            if (s.wallShift != 0) clock->SetWall(clock->WallNow() + s.wallShift);
            glm::vec2 p = s.button == 'A' ? kA : s.button == 'B' ? kB : kC;
            Click(p, s.at);
            std::string n(1, s.button);
            Strings want = s.accepted ? Strings{n + ":button", n + ":listener"} : Strings{};
            EXPECT_EQ(heard, want) << "step " << i << " (button " << s.button << " at +" << s.at << " s)";
        }
        for (auto* go : {&a.gameObject(), &b.gameObject(), &u.gameObject()}) DestroyImmediate(go);
    }
}

TEST_F(Controls, HandlerHearsEveryClickFirstAlsoOnANonInteractableButtonButNotMultiTouch) {
    auto& b = MakeButton("Ok", {0, 0});
    Click(kB);
    EXPECT_EQ(heard, (Strings{"Ok:button", "Ok:listener"}));

    heard.clear();
    b.SetInteractable(false);
    Click(kB);
    EXPECT_EQ(heard, (Strings{"Ok:button"}));  // its own listeners only run while interactable
    b.SetInteractable(true);

    // A second finger held elsewhere: the click does nothing at all.
    heard.clear();
    PointerInput::Down({10, 10}, 1);
    Step();
    Click(kB);
    EXPECT_EQ(heard, Strings{});
    PointerInput::Up({10, 10}, 1);
    Step();
    Click(kB);
    EXPECT_EQ(heard, (Strings{"Ok:button", "Ok:listener"}));

    // No handler at all: the listeners still run.
    heard.clear();
    Kelo::RuntimeRef::SetLuaManager(nullptr);
    Click(kB);
    EXPECT_EQ(heard, (Strings{"Ok:listener"}));
}

TEST_F(Controls, CallbacksThatDestroyTheirOwnControlAreSafe) {
    // The global handler destroys the button: its own listeners do not run.
    MakeButton("Gone", {0, 0});
    onHeard = [](Component* c) { DestroyImmediate(&c->gameObject()); };
    Click(kB);
    EXPECT_EQ(heard, (Strings{"Gone:button"}));
    EXPECT_FALSE(GameObject::Find("Gone"));
    Click(kB);  // nothing left under the pointer
    EXPECT_EQ(heard, (Strings{"Gone:button"}));
    onHeard = nullptr;

    // A toggle whose value listener destroys it: the handler is not called with a dead toggle.
    heard.clear();
    auto& t = MakeToggle("T", {0, 0});
    t.onValueChanged.Add([&t](bool) { DestroyImmediate(&t.gameObject()); });
    Click(kB);
    EXPECT_EQ(heard, Strings{});
    EXPECT_FALSE(GameObject::Find("T"));

    // A long-press button destroyed by its own press pulse and by its release.
    for (bool onRelease : {false, true}) {
        SCOPED_TRACE(onRelease ? "release" : "press");
        auto& p = MakeButton<KeloButtonPress>("P", {0, 0});
        Ref<KeloButtonPress> ref(&p);
        auto kill = [ref] { if (ref) DestroyImmediate(&ref->gameObject()); };
        if (onRelease) p.onRelease.Add(kill); else p.onPress.Add(kill);
        PointerInput::Down(kB);
        Frames(40);
        PointerInput::Up(kB);
        Frames(2);
        EXPECT_FALSE(ref);
        EXPECT_FALSE(GameObject::Find("P"));
    }
}

TEST_F(Controls, LongPressPulsesReleasesAndSwallowsItsClick) {
    auto& p = MakeButton<KeloButtonPress>("Hold", {0, 0});
    std::vector<double> pulses;
    int releases = 0;
    p.onPress.Add([&] { pulses.push_back(Time::time()); });
    p.onRelease.Add([&] { ++releases; });

    // Held 1 s with the defaults (0.5 s, then every 0.2 s plus what the frame adds).
    const double dt = 1.0 / 60;
    PointerInput::Down(kB);
    double start = clock->Now();
    Frames(60, dt);
    EXPECT_TRUE(p.isDown);
    EXPECT_TRUE(p.isPress);
    PointerInput::Up(kB);
    Step(dt);
    ASSERT_EQ(pulses.size(), 3u);
    const double want[] = {0.5, 0.7, 0.9};
    for (size_t i = 0; i < 3; ++i)
        EXPECT_NEAR(pulses[i] - start, want[i], 3 * dt) << "pulse " << i;
    EXPECT_EQ(releases, 1);
    EXPECT_EQ(heard, Strings{});  // the click after a long press is swallowed
    EXPECT_FALSE(p.isDown);
    EXPECT_FALSE(p.isPress);

    // A short press is a plain click.
    Click(kB);
    EXPECT_EQ(heard, (Strings{"Hold:button", "Hold:listener"}));
    EXPECT_EQ(releases, 2);

    // Moving off during a long press ends it with a release; letting go outside clicks nothing.
    heard.clear();
    pulses.clear();
    PointerInput::Down(kB);
    Frames(40, dt);
    ASSERT_TRUE(p.isPress);
    PointerInput::Move({10, 10});
    Step(dt);
    EXPECT_FALSE(p.isDown);
    EXPECT_FALSE(p.isPress);
    EXPECT_EQ(releases, 3);
    size_t pulsesAtExit = pulses.size();
    Frames(30, dt);
    EXPECT_EQ(pulses.size(), pulsesAtExit);  // no pulse once the pointer left
    PointerInput::Up({10, 10});  // the pressed button still gets the pointer up: a release
    Step(dt);
    EXPECT_EQ(heard, Strings{});
    EXPECT_EQ(releases, 4);

    // A plain hover exit releases too, and disabling clears the press state.
    PointerInput::Move(kB);
    Step(dt);
    PointerInput::Move({10, 10});
    Step(dt);
    EXPECT_EQ(releases, 5);
    PointerInput::Down(kB);
    Frames(40, dt);
    ASSERT_TRUE(p.isPress);
    p.SetEnabled(false);
    EXPECT_FALSE(p.isDown);
    EXPECT_FALSE(p.isPress);
    EXPECT_EQ(p.downTime, 0);
    EXPECT_EQ(p.pressTime, 0);
}

TEST_F(Controls, ToggleReportsAfterItsValueChanged) {
    auto& t = MakeToggle("Sound", {0, 0});
    std::vector<bool> seenByHandler;
    onHeard = [&](Component* c) { seenByHandler.push_back(dynamic_cast<KeloToggle*>(c)->isOn()); };
    Click(kB);
    Click(kB);
    EXPECT_EQ(heard, (Strings{"Sound:toggle", "Sound:toggle"}));
    EXPECT_EQ(seenByHandler, (std::vector<bool>{true, false}));
    EXPECT_FALSE(t.isOn());
}

TEST_F(Controls, RegistryFollowsNamesEnablingAndDestruction) {
    auto& a = MakeButton("First", {-100, 0});
    auto& b = MakeButton("Second", {0, 0});
    auto get = [](const std::string& n) -> GameObject* {
        IGuideSelectable* s = KeloSelectableRegistry::GetSelectable(n);
        return s ? &s->selectable().gameObject() : nullptr;
    };
    EXPECT_EQ(get(""), nullptr);
    a.SetGuideName("");  // an empty name is never registered
    EXPECT_EQ(KeloSelectableRegistry::Count(), 0u);

    a.SetGuideName("A");
    EXPECT_EQ(get("A"), &a.gameObject());
    a.SetGuideName("B");
    EXPECT_EQ(get("A"), nullptr);
    EXPECT_EQ(get("B"), &a.gameObject());
    a.SetEnabled(false);
    EXPECT_EQ(get("B"), nullptr);
    a.SetEnabled(true);
    EXPECT_EQ(get("B"), &a.gameObject());

    // The later one wins; disabling the earlier one leaves the later one.
    b.SetGuideName("B");
    EXPECT_EQ(get("B"), &b.gameObject());
    a.SetEnabled(false);
    EXPECT_EQ(get("B"), &b.gameObject());
    // An inactive object is not found; active again, it is.
    b.gameObject().SetActive(false);
    EXPECT_EQ(get("B"), nullptr);
    b.gameObject().SetActive(true);
    EXPECT_EQ(get("B"), &b.gameObject());

    // A deferred destruction takes effect at the frame's end; from then on it is not handed out.
    Destroy(&b.gameObject());
    Step();
    EXPECT_EQ(get("B"), nullptr);
    EXPECT_EQ(KeloSelectableRegistry::Count(), 0u);

    // A toggle named while disabled is registered (on purpose) and leaves when destroyed.
    KeloSelectableRegistry::Clear();
    auto& t = MakeToggle("Tog", {100, 0});
    t.SetEnabled(false);
    t.SetGuideName("Music");
    EXPECT_EQ(KeloSelectableRegistry::Count(), 1u);
    DestroyImmediate(&t.gameObject());
    EXPECT_EQ(KeloSelectableRegistry::Count(), 0u);
    EXPECT_EQ(get("Music"), nullptr);
}

}  // namespace
