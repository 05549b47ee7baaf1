// Pointer events: hit-testing front to back through the drawing order, the event sequence,
// selectable states, buttons, toggles and sliders driven by pointer input, long presses, and
// handlers that destroy what they were called on.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/ui/Image.h"
#include "platform/ui/Selectable.h"
#include "tests/ui/UiFixture.h"

using namespace Engine;
using Strings = std::vector<std::string>;

namespace {

// The switch has no default, so a compiler that checks enum switches can point out a kind added
// later. The fallback covers values outside the listed ones.
const char* KindName(PointerEventKind k) {
    switch (k) {
        case PointerEventKind::Enter: return "enter";
        case PointerEventKind::Exit: return "exit";
        case PointerEventKind::Down: return "down";
        case PointerEventKind::Up: return "up";
        case PointerEventKind::Click: return "click";
        case PointerEventKind::BeginDrag: return "begin-drag";
        case PointerEventKind::Drag: return "drag";
        case PointerEventKind::EndDrag: return "end-drag";
        case PointerEventKind::LongPress: return "long-press";
    }
    return "?";
}

// Adds helpers for building panels, recording events as "name:kind" strings, and turning lists of
// graphics into names that are easy to compare.
class Pointer : public KeloTest::UiTest {
protected:
    // A 100x50 image at `centre` (screen centre is (200, 100), scale 1).
    Image& Panel(const std::string& name, GameObject& parent, glm::vec2 centre, glm::vec2 size = {100, 50}) {
        return Box(name, parent, centre, size).AddComponent<Image>();
    }
    // Adding PointerEvents is what makes the object a receiver of events. The log is captured by
    // reference and must outlive the object's events, while the name is copied into the handler.
    void Record(GameObject& go, Strings& log) {
        auto& pe = go.AddComponent<PointerEvents>();
        std::string name = go.Name();
        pe.onEvent.Add([&log, name](PointerEventKind k, PointerEventData&) { log.push_back(name + ":" + KindName(k)); });
    }
    static std::vector<std::string> Names(const std::vector<Graphic*>& gs) {
        std::vector<std::string> out;
        for (auto* g : gs) out.push_back(g->gameObject().Name());
        return out;
    }
};

// Drawing order runs back to front and raycasts run front to back. Ghost is drawn but not hit
// because its raycast target is off, and Hidden appears in neither list. Front covers x 170 to 270
// and Back 150 to 250, so at x 160 only Back and Underneath are hit.
TEST_F(Pointer, HitTestingRunsFrontToBackThroughTheDrawingOrder) {
    Panel("Back", *canvasObject, {0, 0});
    auto& front = Panel("Front", *canvasObject, {20, 0});
    Panel("Ghost", *canvasObject, {0, 0}).SetRaycastTarget(false);
    Panel("Hidden", *canvasObject, {0, 0}).gameObject().SetActive(false);
    // A second canvas ordered below the first: its graphic is behind everything.
    auto& under = GameObject::Create("Under");
    under.AddComponent<RectTransform>();
    under.AddComponent<Canvas>().SetSortingOrder(-1);
    Panel("Underneath", under, {0, 0});
    // Lays out the new panels before the first queries.
    UISystem::Update();

    EXPECT_EQ(Names(UISystem::GraphicsInDrawOrder()), (Strings{"Underneath", "Back", "Front", "Ghost"}));
    EXPECT_EQ(Names(UISystem::RaycastAll({200, 100})), (Strings{"Front", "Back", "Underneath"}));
    EXPECT_EQ(Names(UISystem::RaycastAll({160, 100})), (Strings{"Back", "Underneath"}));  // left of Front
    EXPECT_TRUE(UISystem::RaycastAll({10, 10}).empty());

    // Moving Front behind Back by sibling order changes the answer.
    front.gameObject().SetSiblingIndex(0);
    // The sibling change shows up in the next raycast without an update in between.
    EXPECT_EQ(Names(UISystem::RaycastAll({200, 100})), (Strings{"Back", "Front", "Underneath"}));
    // A mask clips hits outside its rectangle.
    auto& mask = Box("Mask", *canvasObject, {-40, 0}, {20, 50});
    mask.AddComponent<RectMask2D>();
    Panel("Masked", mask, {40, 0});
    EXPECT_EQ(Names(UISystem::RaycastAll({200, 100}))[0], "Back");
    EXPECT_EQ(Names(UISystem::RaycastAll({160, 100}))[0], "Masked");
}

// The child has no handler, so its events pass up to the parent, and moving from the child to the
// bare parent neither leaves nor re-enters it.
TEST_F(Pointer, EventSequenceForAClickAHoverAndADrag) {
    Strings log;
    auto& parent = Panel("Parent", *canvasObject, {0, 0}, {200, 100});
    auto& child = Panel("Child", parent.gameObject(), {0, 0}, {50, 50});
    Record(parent.gameObject(), log);
    (void)child;
    PointerInput::Move({200, 100});  // over the child: events go to the parent that handles them
    Step();
    // Both go into one step, which handles queued input in order, so a press and a release within
    // a frame still make a full click.
    PointerInput::Down({200, 100});
    PointerInput::Up({200, 100});
    Step();
    PointerInput::Move({130, 100});  // still inside the parent: no exit
    Step();
    PointerInput::Move({10, 10});    // outside
    Step();
    EXPECT_EQ(log, (Strings{"Parent:enter", "Parent:down", "Parent:up", "Parent:click", "Parent:exit"}));

    log.clear();
    // The pointer was last outside, so the press brings an enter first. The move of 5 pixels
    // reports nothing; the one to 190 passes the threshold and gives both begin-drag and drag. The
    // release still counts as a click, since it happens over the object that was pressed, and
    // end-drag comes last.
    PointerInput::Down({150, 100});
    PointerInput::Move({155, 100});  // under the drag threshold
    PointerInput::Move({190, 100});
    PointerInput::Move({210, 110});
    PointerInput::Up({210, 110});
    Step();
    EXPECT_EQ(log, (Strings{"Parent:enter", "Parent:down", "Parent:begin-drag", "Parent:drag", "Parent:drag",
                            "Parent:up", "Parent:click", "Parent:end-drag"}));

    // Pressed inside, released outside: no click.
    log.clear();
    PointerInput::Down({150, 100});
    PointerInput::Up({5, 5});
    Step();
    // Counts only clicks, leaving the other events of this sequence open.
    EXPECT_EQ(std::count(log.begin(), log.end(), "Parent:click"), 0);
}

// The first four steps add up to 0.4 seconds, short of the 0.5 limit, so nothing has fired. Four
// more bring it to 0.8: the long press fires once, does not repeat while held, and takes the place
// of the click on release.
TEST_F(Pointer, LongPressFiresOnceAndIsNotAlsoAClick) {
    Strings log;
    auto& img = Panel("Holder", *canvasObject, {0, 0});
    Record(img.gameObject(), log);
    // A static setting, shared by all pointer input and not tied to this object.
    PointerInput::longPressSeconds = 0.5;
    PointerInput::Down({200, 100});
    Step(0.1);
    for (int i = 0; i < 3; ++i) Step(0.1);
    EXPECT_EQ(std::count(log.begin(), log.end(), "Holder:long-press"), 0);
    for (int i = 0; i < 4; ++i) Step(0.1);
    PointerInput::Up({200, 100});
    Step();
    EXPECT_EQ(std::count(log.begin(), log.end(), "Holder:long-press"), 1);
    EXPECT_EQ(std::count(log.begin(), log.end(), "Holder:click"), 0);
    // A short press is a click, no long press.
    log.clear();
    Click({200, 100});
    EXPECT_EQ(std::count(log.begin(), log.end(), "Holder:click"), 1);
    EXPECT_EQ(std::count(log.begin(), log.end(), "Holder:long-press"), 0);
}

// The stages form one continuous story: each starts from the state the previous one left, and
// `clicks` is a running total. Reordering them changes the expected results.
TEST_F(Pointer, ButtonStatesAndClicks) {
    auto& img = Panel("Button", *canvasObject, {0, 0});
    auto& button = img.gameObject().AddComponent<Button>();
    ColorBlock colors;
    // Each state has its own colour, so the tint alone tells which state was applied.
    colors.normalColor = {1, 1, 1, 1};
    colors.highlightedColor = {0.9f, 0.9f, 0.9f, 1};
    colors.pressedColor = {0.5f, 0.5f, 0.5f, 1};
    colors.selectedColor = {0.8f, 0.8f, 0.8f, 1};
    colors.disabledColor = {0.2f, 0.2f, 0.2f, 0.5f};
    button.SetColors(colors);
    int clicks = 0;
    button.onClick.Add([&] { ++clicks; });
    // Nobody set a target graphic: the button took the Image on its own object.
    EXPECT_EQ(button.targetGraphic().Get(), &img);

    // Each stage only queues its input; the loop runs the step that handles it. In "press and
    // leave" the release falls outside, so the total stays at 1, but the button remains selected.
    struct Stage { const char* what; std::function<void()> input; SelectionState state; Color tint; int clicks; };
    const Stage stages[] = {
        {"idle", [] {}, SelectionState::Normal, colors.normalColor, 0},
        {"hover", [] { PointerInput::Move({200, 100}); }, SelectionState::Highlighted, colors.highlightedColor, 0},
        {"press", [] { PointerInput::Down({200, 100}); }, SelectionState::Pressed, colors.pressedColor, 0},
        {"release", [] { PointerInput::Up({200, 100}); }, SelectionState::Selected, colors.selectedColor, 1},
        {"press and leave", [] { PointerInput::Down({200, 100}); PointerInput::Move({5, 5}); PointerInput::Up({5, 5}); },
         SelectionState::Selected, colors.selectedColor, 1},
    };
    for (const auto& s : stages) {
        s.input();
        Step();
        EXPECT_EQ(button.currentSelectionState(), s.state) << s.what;
        EXPECT_EQ(img.tint(), s.tint) << s.what;
        EXPECT_EQ(clicks, s.clicks) << s.what;
    }
    button.SetInteractable(false);
    // Becoming non-interactable changes the state and the tint at once, without a step.
    EXPECT_EQ(button.currentSelectionState(), SelectionState::Disabled);
    EXPECT_EQ(img.tint(), colors.disabledColor);
    Click({200, 100});
    EXPECT_EQ(clicks, 1) << "a disabled button does not click";
}

// The handlers reach the doomed objects through Refs, which turn false once the target is
// destroyed, so the test can ask afterwards without using a dead pointer.
TEST_F(Pointer, ClickHandlersMayDestroyTheirOwnButtonOrTheWholeCanvas) {
    auto& img = Panel("Doomed", *canvasObject, {0, 0});
    auto& button = img.gameObject().AddComponent<Button>();
    Ref<GameObject> doomed(&img.gameObject());
    int calls = 0;
    button.onClick.Add([&] { ++calls; DestroyImmediate(doomed.Get()); });
    // Touches only the local counter, because the button is already gone when it runs.
    button.onClick.Add([&] { ++calls; });  // the list was copied: the second handler still runs
    Click({200, 100});
    EXPECT_EQ(calls, 2);
    EXPECT_FALSE(doomed);
    Click({200, 100});  // nothing left to hit
    EXPECT_EQ(calls, 2);

    auto& img2 = Panel("Killer", *canvasObject, {0, 0});
    Ref<GameObject> canvasRef(canvasObject);
    // Destroying the canvas takes the button being clicked with it, while its click is still being
    // dispatched.
    img2.gameObject().AddComponent<Button>().onClick.Add([&] { DestroyImmediate(canvasRef.Get()); });
    Click({200, 100});
    EXPECT_FALSE(canvasRef);
    // A move makes the input stage look at the hover again, and the last object it knew no longer
    // exists.
    PointerInput::Move({201, 100});
    Step();  // hover state referring to destroyed objects is dropped without a touch
    EXPECT_TRUE(UISystem::RaycastAll({200, 100}).empty());
}

// The toggles sit 100 pixels either side of the centre, so the clicks go to x 100 for A and x 300
// for B.
TEST_F(Pointer, TogglesFlipAndGroupsKeepOneOn) {
    auto& a = Panel("A", *canvasObject, {-100, 0}).gameObject().AddComponent<Toggle>();
    auto& b = Panel("B", *canvasObject, {100, 0}).gameObject().AddComponent<Toggle>();
    auto& check = Panel("Check", a.gameObject(), {0, 0}, {10, 10});
    // The graphic's object is switched on and off with the toggle, and takes on the current state
    // as soon as it is assigned.
    a.SetGraphic(&check);
    Strings log;
    a.onValueChanged.Add([&](bool v) { log.push_back(std::string("A=") + (v ? "on" : "off")); });
    b.onValueChanged.Add([&](bool v) { log.push_back(std::string("B=") + (v ? "on" : "off")); });
    EXPECT_FALSE(check.gameObject().activeSelf());
    Click({100, 100});
    EXPECT_TRUE(a.isOn());
    EXPECT_TRUE(check.gameObject().activeSelf());
    Click({100, 100});
    EXPECT_FALSE(a.isOn());
    EXPECT_EQ(log, (Strings{"A=on", "A=off"}));

    auto& group = canvasObject->AddComponent<ToggleGroup>();
    a.SetGroup(&group);
    b.SetGroup(&group);
    log.clear();
    Click({100, 100});  // A on
    Click({300, 100});  // B on turns A off first
    Click({300, 100});  // B cannot switch off: the group keeps one on
    // A's "off" comes before B's "on", so listeners never see two toggles of the group on
    // together. The refused third click leaves no entry.
    EXPECT_EQ(log, (Strings{"A=on", "A=off", "B=on"}));
    EXPECT_TRUE(b.isOn());
    EXPECT_FALSE(a.isOn());
    // With this set, a click may turn off the last toggle that is on, leaving the group empty.
    group.allowSwitchOff = true;
    Click({300, 100});
    EXPECT_FALSE(group.AnyTogglesOn());
}

// The value is the pointer's place along the track: x 150 is 50 of 200 pixels, or 0.25, and counts
// as 0.75 when the direction is reversed. A release at 400 lies past the end and clamps to the
// maximum; 0.83 of 10 is 8.3 and rounds to 8.
TEST_F(Pointer, SlidersFollowPressAndDrag) {
    // A 200x20 track at the centre (x 100..300 on the screen), a fill and a handle inside it.
    auto& track = Panel("Slider", *canvasObject, {0, 0}, {200, 20});
    auto& fill = Node("Fill", track.gameObject(), {0, 0}, {0, 1}, {0.5f, 0.5f}, {0, 0}, {0, 0});
    fill.AddComponent<Image>();
    auto& handle = Node("Handle", track.gameObject(), {0, 0}, {0, 1}, {0.5f, 0.5f}, {0, 0}, {10, 0});
    auto& slider = track.gameObject().AddComponent<Slider>();
    // The slider places both rectangles itself from its value, so the sizes and anchors given
    // above are only a starting point.
    slider.SetFillRect(dynamic_cast<RectTransform*>(&fill.transform()));
    slider.SetHandleRect(dynamic_cast<RectTransform*>(&handle.transform()));
    std::vector<float> seen;
    slider.onValueChanged.Add([&](float v) { seen.push_back(v); });

    // `xs` is the pointer's path: a press at the first x, a move to each later one, and a release
    // at the last. It must not be empty.
    struct DragCase { const char* what; Slider::Direction dir; bool whole; float max; std::vector<float> xs; float value; };
    const DragCase cases[] = {
        {"press at a quarter", Slider::Direction::LeftToRight, false, 1, {150}, 0.25f},
        {"drag to three quarters", Slider::Direction::LeftToRight, false, 1, {150, 200, 250}, 0.75f},
        {"past the end clamps", Slider::Direction::LeftToRight, false, 1, {150, 400}, 1},
        {"whole numbers round", Slider::Direction::LeftToRight, true, 10, {100 + 200 * 0.83f}, 8},
        {"right to left", Slider::Direction::RightToLeft, false, 1, {150}, 0.75f},
    };
    for (const auto& c : cases) {
        slider.SetDirection(c.dir);
        slider.SetWholeNumbers(c.whole);
        slider.SetMaxValue(c.max);
        // Starts each case from 0 without a notice. One slider serves all the cases, so direction,
        // rounding and maximum are also set every time; otherwise the whole-number case would
        // leave its maximum of 10 behind.
        slider.SetValueWithoutNotify(0);
        PointerInput::Down({c.xs[0], 100});
        for (size_t i = 1; i < c.xs.size(); ++i) PointerInput::Move({c.xs[i], 100});
        PointerInput::Up({c.xs.back(), 100});
        Step();
        EXPECT_NEAR(slider.value(), c.value, 1e-4) << c.what;
    }
    // The fill and the handle follow the value (right to left: from the right edge).
    slider.SetDirection(Slider::Direction::LeftToRight);
    slider.SetMaxValue(1);
    slider.SetWholeNumbers(false);
    slider.SetValue(0.4f);
    UISystem::Update();
    // 0.4 of 200 pixels is 80, so the fill runs from 100 to 180. The handle keeps its width of 10
    // and is centred on 180, which puts its left edge at 175.
    KeloTest::ExpectRect(ScreenRectOf(fill), Rect{100, 90, 80, 20}, "fill at 0.4");
    KeloTest::ExpectRect(ScreenRectOf(handle), Rect{175, 90, 10, 20}, "handle at 0.4");
    EXPECT_EQ(seen.back(), 0.4f);
    // Compares the count of notices, because the last value would look the same if a second 0.4
    // had been reported.
    size_t before = seen.size();
    slider.SetValue(0.4f);  // no change, no notice
    EXPECT_EQ(seen.size(), before);
}

}  // namespace
