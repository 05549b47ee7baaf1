// Layout of children in rows (plain grid and honeycomb, every anchor, flipped), interrupted
// animated layouts on the manual clock, and the screen helpers: scaler match, background
// scale, safe-area anchors and the static size queries.
#include <gtest/gtest.h>

#include <optional>

#include <string>
#include <vector>

#include "platform/ui/Canvas.h"
#include "platform/ui/Layout.h"
#include "tests/uicontrols/UiControlsFixture.h"
#include "ui/ScreenHelpers.h"
#include "ui/SpriteLayoutGroup.h"

using namespace Engine;
using namespace Kelo;
using Points = std::vector<glm::vec2>;
using Strings = std::vector<std::string>;

namespace {

// ASSERT_EQ returns from this helper only, so a length mismatch is reported once, the loop below
// never indexes past the shorter list, and the calling test carries on. Results are compared to
// 1e-3 because positions are computed in floats.
void ExpectPoints(const Points& got, const Points& want, const std::string& what) {
    ASSERT_EQ(got.size(), want.size()) << what;
    for (size_t i = 0; i < got.size(); ++i) {
        EXPECT_NEAR(got[i].x, want[i].x, 1e-3) << what << ", item " << i;
        EXPECT_NEAR(got[i].y, want[i].y, 1e-3) << what << ", item " << i;
    }
}

// Cells are 100 by 100, so neighbouring centres lie 100 apart and the expected positions in the
// tests can be worked out by hand: a centred row of three sits at x = -100, 0, 100 and a row of
// two at -50, 50.
SpriteLayoutParams Cells(int perLine, bool alternate, bool firstMax = true, bool flip = false,
                         LayoutAnchor a = LayoutAnchor::MiddleCenter) {
    SpriteLayoutParams p;
    p.unitSize = {100, 100};
    p.maxCountByLine = perLine;
    p.isAlternateSort = alternate;
    p.firstLineIsMax = firstMax;
    p.flipY = flip;
    p.textAnchor = a;
    return p;
}

// Five items in rows of 3 and 2, the block centred on the origin. Each row is centred by its own
// length, so the short one starts at -50 and not at -100. The first row has the lower y.
const Points kPlain5 = {{-100, -50}, {0, -50}, {100, -50}, {-50, 50}, {50, 50}};

TEST(SpriteLayout, RowsAndPositionsInBothModes) {
    struct Case {
        const char* name;
        int count;
        SpriteLayoutParams params;
        std::vector<int> rows;
        Points positions;
    };
    // Flipping negates both coordinates, so the first item goes from (-100, -50) to (100, 50). In
    // the honeycomb the rows alternate between the maximum and one less, and the last row takes
    // what remains: 9 by 3 gives 3, 2, 3 and then 1.
    const std::vector<Case> cases = {
        {"plain 5 by 3", 5, Cells(3, false), {3, 2}, kPlain5},
        {"plain 5 by 3 flipped", 5, Cells(3, false, true, true), {3, 2}, {{100, 50}, {0, 50}, {-100, 50}, {50, -50}, {-50, -50}}},
        {"plain one row of 2", 2, Cells(3, false), {2}, {{-50, 0}, {50, 0}}},
        {"plain, a line of 0 acts as 1", 3, Cells(0, false), {1, 1, 1}, {{0, -100}, {0, 0}, {0, 100}}},
        {"plain, a negative line acts as 1", 2, Cells(-4, false), {1, 1}, {{0, -50}, {0, 50}}},
        {"honeycomb 7 by 3, long first", 7, Cells(3, true, true), {3, 2, 2},
         {{-100, -100}, {0, -100}, {100, -100}, {-50, 0}, {50, 0}, {-50, 100}, {50, 100}}},
        {"honeycomb 7 by 3, short first", 7, Cells(3, true, false), {2, 3, 2},
         {{-50, -100}, {50, -100}, {-100, 0}, {0, 0}, {100, 0}, {-50, 100}, {50, 100}}},
        {"honeycomb 5 by 3 is one pair", 5, Cells(3, true, true), {3, 2}, kPlain5},
        {"honeycomb 9 by 3, two more rows", 9, Cells(3, true, true), {3, 2, 3, 1}, {}},
        {"nothing to lay out", 0, Cells(3, true), {}, {}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(SpriteLayoutRows(c.count, c.params), c.rows) << c.name;
        // An empty position list with a nonzero count means that only the rows are checked, as for
        // the 9-item honeycomb. With a count of 0 the empty list is itself the expected result, so
        // it is compared.
        if (!c.positions.empty() || c.count == 0) ExpectPoints(SpriteLayoutPositions(c.count, c.params), c.positions, c.name);
    }
}

// The shifts follow the numeric order of LayoutAnchor, three horizontal choices per vertical one:
// the value modulo 3 picks x from 100, 0, -100 and the value divided by 3 picks y from -50, 0, 50.
// Reordering the enum would break this table.
TEST(SpriteLayout, EveryAnchorPutsTheMatchingPointOfTheBlockAtTheOrigin) {
    // The 5-by-3 block is 200 wide (between the outer cell centres) and 100 high.
    const glm::vec2 shift[9] = {{100, -50}, {0, -50}, {-100, -50}, {100, 0}, {0, 0}, {-100, 0}, {100, 50}, {0, 50}, {-100, 50}};
    for (int a = 0; a < 9; ++a) {
        Points want = kPlain5;
        // For anchor 0 the centred block, x from -100 to 100 and y from -50 to 50, moves by (100,
        // -50). It then covers x 0 to 200 and y -100 to 0, which leaves its left end and its
        // highest y at the origin.
        for (auto& p : want) p += shift[a];
        ExpectPoints(SpriteLayoutPositions(5, Cells(3, false, true, false, LayoutAnchor(a))), want,
                     "anchor " + std::to_string(a));
    }
    // A single row anchors by its own width (2 items: 100), a column by height only.
    ExpectPoints(SpriteLayoutPositions(2, Cells(3, false, true, false, LayoutAnchor::UpperLeft)), {{0, 0}, {100, 0}}, "one row");
    // One column has width 0 between its outer centres, so the right-hand anchor moves nothing
    // sideways. The lower anchor adds half the height: y of -50 and 50 become 0 and 100.
    ExpectPoints(SpriteLayoutPositions(2, Cells(1, false, true, false, LayoutAnchor::LowerRight)), {{0, 0}, {0, 100}}, "one column");
}

class LayoutGroup : public KeloTest::UiControlsTest {
protected:
    // Builds a group whose children all start at the local origin, so the distance each one
    // travels in an animated layout equals its target position.
    SpriteLayoutGroup& Group(int children) {
        auto& go = GameObject::Create("Group");
        auto& g = go.AddComponent<SpriteLayoutGroup>();
        // Has to be off before the first frame, otherwise the group lays its children out on start
        // and the tests no longer control when the first layout happens.
        g.autoSort = false;
        g.params = Cells(3, false);
        for (int i = 0; i < children; ++i) GameObject::Create("Item" + std::to_string(i), &go);
        return g;
    }
    // Reads the children in layout order through the group's own filter, so inactive and ignored
    // ones do not appear, and a destroyed child shortens the list.
    static Points Positions(SpriteLayoutGroup& g) {
        Points out;
        for (auto* t : g.LayoutChildren()) out.emplace_back(t->localPosition().x, t->localPosition().y);
        return out;
    }
};

TEST_F(LayoutGroup, ChildrenTakenClampedLookupsAndRelayoutOnCountChange) {
    auto& g = Group(5);
    GameObject& parent = g.gameObject();
    // An inactive child and one ignored by layout are left out.
    GameObject::Create("Off", &parent).SetActive(false);
    GameObject::Create("Ignored", &parent).AddComponent<LayoutElement>().ignoreLayout = true;
    g.SetLayout();
    ExpectPoints(Positions(g), kPlain5, "five of seven children");
    // Indexes outside the list are clamped to its ends: 99 answers with the last of the five
    // positions, -3 with the first.
    EXPECT_EQ(g.GetPos(99), kPlain5[4]);
    EXPECT_EQ(g.GetPos(-3), kPlain5[0]);
    EXPECT_EQ(g.GetFinPos(), kPlain5[4]);

    // A sixth child: TaskUpdate lays out again (rows of 3 and 3), once.
    Step();
    EXPECT_TRUE(g.TaskUpdate());
    GameObject::Create("Item5", &parent);
    EXPECT_TRUE(g.TaskUpdate());
    ExpectPoints(Positions(g), {{-100, -50}, {0, -50}, {100, -50}, {-100, 50}, {0, 50}, {100, 50}}, "six");
    // The recorded count covers all children, including the two that the layout leaves out: five
    // items, "Off", "Ignored" and "Item5" make 8, although only six are placed.
    EXPECT_EQ(g.lastFrameChildCount(), 8);

    // No children: the callback runs at once, lookups answer (0, 0).
    auto& empty = Group(0);
    int called = 0;
    empty.SetNativeSize(0.3f, [&] { ++called; });
    // Checked without stepping a frame: with nothing to move, the callback has run before
    // SetNativeSize returns, whatever the duration.
    EXPECT_EQ(called, 1);
    EXPECT_EQ(empty.GetPos(2), glm::vec2(0, 0));
    EXPECT_EQ(empty.GetFinPos(), glm::vec2(0, 0));
}

TEST_F(LayoutGroup, AnimatedLayoutIsInterruptedAndItsCallbackRunsFirst) {
    auto& g = Group(2);
    g.params = Cells(3, false);  // targets (-50, 0) and (50, 0)
    Strings log;
    g.SetNativeSize(0.3f, [&] { log.push_back("first"); });
    // A frame of the manual clock is 1/60 s. Nine of them are half of the 0.3 s, so the children
    // are half way from 0 to their targets, at x = -25 and 25.
    Frames(9);  // 0.15 s: half way
    auto mid = Positions(g);
    EXPECT_NEAR(mid[0].x, -25, 1e-3);
    EXPECT_NEAR(mid[1].x, 25, 1e-3);
    EXPECT_TRUE(log.empty());

    // A new layout (a column now) stops the moves where they are and calls the first callback.
    g.params = Cells(1, false);  // targets (0, -50) and (0, 50)
    g.SetNativeSize(0.3f, [&] { log.push_back("second"); });
    // No frame passes between the call and this check, so the interrupted layout's callback runs
    // inside the second SetNativeSize. A caller must expect its old callback to fire during the
    // new request.
    EXPECT_EQ(log, (Strings{"first"}));
    ExpectPoints(Positions(g), mid, "stopped where they were");
    // 17 frames are about 0.283 s, just short of the end, and two more make about 0.317 s. The
    // exact 18th frame is avoided, as float rounding could put it on either side of 0.3 s.
    Frames(17);
    EXPECT_EQ(log, (Strings{"first"}));
    Frames(2);
    EXPECT_EQ(log, (Strings{"first", "second"}));
    ExpectPoints(Positions(g), {{0, -50}, {0, 50}}, "end of the second layout");
    EXPECT_FALSE(g.IsMoving());

    // A callback that destroys the group, and children destroyed during a move.
    Ref<SpriteLayoutGroup> ref(&g);
    // The callback destroys the group that is calling it, so g dangles afterwards and only the Ref
    // taken before can be asked whether the group is gone.
    g.SetNativeSize(0.3f, [&] { DestroyImmediate(&g.gameObject()); });
    DestroyImmediate(g.LayoutChildren().front());
    Frames(30);
    EXPECT_FALSE(ref);
}

// Each case builds its own group, interrupts the same 0.3 s layout half way by destroying
// something different, then lets the time run out and looks at what survived.
TEST_F(LayoutGroup, MovesAreTweensThatSkipDestroyedChildrenAndDieWithTheGroup) {
    using Engine::Tweening::Tweens;
    enum class Destroy { FirstChild, Group, GroupObject };
    struct Case {
        const char* what;
        Destroy destroy;
        int callbacks;  // after the layout's time has passed
    };
    const Case cases[] = {
        {"first child destroyed midway: the others arrive, the callback runs", Destroy::FirstChild, 1},
        {"group destroyed midway: the children stop, no callback", Destroy::Group, 0},
        {"group's object destroyed midway: nothing left to move, no callback", Destroy::GroupObject, 0},
    };
    for (const auto& c : cases) {
        auto& g = Group(3);
        g.params = Cells(3, false);  // targets (-100, 0), (0, 0), (100, 0)
        auto kids = g.LayoutChildren();
        // Raised to y = 200 so that every child has a way to go, including the middle one, whose
        // target (0, 0) would otherwise be where it already stands. Half way, y is 100 for all of
        // them.
        for (auto* k : kids) k->SetLocalPosition(Vector3(0, 200, 0));
        int called = 0;
        g.SetNativeSize(0.3f, [&] { ++called; });
        EXPECT_TRUE(g.IsMoving()) << c.what;
        EXPECT_TRUE(Tweens::IsTweening(kids[1])) << c.what;
        Frames(9);  // half way
        EXPECT_NEAR(kids[1]->localPosition().y, 100, 1e-3) << c.what;
        // The raw pointers in kids may dangle after the destruction below. These references turn
        // false instead, so they are what the later checks use.
        std::vector<Ref<Transform>> alive;
        for (auto* k : kids) alive.emplace_back(k);
        switch (c.destroy) {
            case Destroy::FirstChild: DestroyImmediate(&kids[0]->gameObject()); break;
            case Destroy::Group: DestroyImmediate(&g); break;
            case Destroy::GroupObject: DestroyImmediate(&g.gameObject()); break;
        }
        // With the nine frames before, 29 in total or about 0.48 s, well past the layout's end. A
        // callback that has not run by now is not merely late.
        Frames(20);
        EXPECT_EQ(called, c.callbacks) << c.what;
        // The count is global, not per group, so a tween left over from an earlier case would fail
        // here too.
        EXPECT_EQ(Tweens::TotalActiveTweens(), 0u) << c.what;
        if (c.destroy == Destroy::FirstChild) {
            // The survivors reach the targets set for three items, (0, 0) and (100, 0). Losing a
            // child does not re-centre the other two at -50 and 50.
            ExpectPoints(Positions(g), {{0, 0}, {100, 0}}, c.what);
            EXPECT_FALSE(g.IsMoving()) << c.what;
            DestroyImmediate(&g.gameObject());
        } else if (c.destroy == Destroy::Group) {
            for (size_t i = 0; i < alive.size(); ++i) {
                ASSERT_TRUE(alive[i]) << c.what;
                EXPECT_NEAR(alive[i]->localPosition().y, 100, 1e-3) << c.what << ", child " << i << " stopped midway";
            }
            // Only the component was destroyed and g is no longer valid, so the object that held
            // it is reached through a surviving child and removed before the next case.
            DestroyImmediate(&alive[0]->parent()->gameObject());
        } else {
            for (auto& a : alive) EXPECT_FALSE(a) << c.what;
        }
    }
}

TEST_F(LayoutGroup, AnimatedLayoutFollowsTheScaledClock) {
    auto& g = Group(2);
    g.params = Cells(3, false);  // targets (-50, 0) and (50, 0)
    int called = 0;
    g.SetNativeSize(0.3f, [&] { ++called; });
    Time::SetTimeScale(0.5f);
    Frames(18);  // 0.3 s of real time, 0.15 s of game time
    // Back to normal speed before the rest is played: ten more frames add about 0.167 s to the
    // 0.15 s already passed and finish the move. At half speed they would reach only about 0.233 s
    // and no callback would run.
    Time::SetTimeScale(1);
    EXPECT_NEAR(Positions(g)[1].x, 25, 1e-3);
    EXPECT_EQ(called, 0);
    Frames(10);
    EXPECT_EQ(called, 1);
}

TEST_F(LayoutGroup, StartLaysOutWhenAutoSortIsOn) {
    auto& go = GameObject::Create("Auto");
    for (int i = 0; i < 5; ++i) GameObject::Create("I" + std::to_string(i), &go);
    // autoSort is left at its default here, which the result shows to be on. The parameters are
    // set before Step because the layout happens when the group starts, in that first frame.
    auto& g = go.AddComponent<SpriteLayoutGroup>();
    g.params = Cells(3, false);
    Step();
    ExpectPoints(Positions(g), kPlain5, "after start");
    EXPECT_EQ(g.lastFrameChildCount(), 5);
}

// The safe area and the helper's shared state are static and outlive a test, so they are cleared
// on both sides of each one. Tests also subscribe lambdas that refer to their own local counters,
// and such listeners must not survive the test.
class ScreenHelpers : public KeloTest::UiControlsTest {
protected:
    void SetUp() override {
        UiControlsTest::SetUp();
        Screen::ClearSafeArea();
        CanvasHelper::ResetShared();
    }
    void TearDown() override {
        UiControlsTest::TearDown();
        Screen::ClearSafeArea();
        CanvasHelper::ResetShared();
    }
};

TEST_F(ScreenHelpers, ScalerMatchAndBackgroundScaleFollowTheAspect) {
    struct Case {
        int w, h;
        float match;
        float scale;  // background scale from a start of 3
    };
    // The design is 750 by 1334, an aspect of about 0.5622, and a is the screen's aspect in
    // rounded percent. The landscape row works out to 2.56 + 1.0005, about 3.56, and does not
    // depend on the starting scale of 3.
    const Case cases[] = {
        {1125, 2436, 0, 1},       // narrower than the design: match width; a = 46
        {1080, 1920, 1, 1},       // 0.5625 is just wider than 0.5622; a = round(56.25) = 56
        {750, 1334, 1, 1},        // exactly the design: match height; a = 56
        {1536, 2048, 1, 3},       // a = 75: a wide portrait keeps its scale
        {1920, 1080, 1, 1920.0f / 750 + (1334.0f / 750) / (1920.0f / 1080)},
    };
    for (const auto& c : cases) {
        // The size comes first because both settings act as soon as their component is added: the
        // checks below run without a frame in between.
        Screen::SetSize(c.w, c.h);
        auto& go = GameObject::Create("Screen");
        go.AddComponent<RectTransform>();
        go.AddComponent<Canvas>();
        auto& scaler = go.AddComponent<CanvasScaler>();
        // A start value that no case expects, so a setting that did nothing would be noticed. The
        // starting scale of 3 below serves the same purpose for the cases that end at another
        // scale.
        scaler.matchWidthOrHeight = 0.5f;
        auto& setting = go.AddComponent<ScreenSetting>();
        auto& bgObject = GameObject::Create("Bg");
        bgObject.transform().SetLocalScale(Vector3(3, 3, 3));
        auto& bg = bgObject.AddComponent<BgSetting>();
        std::string what = std::to_string(c.w) + "x" + std::to_string(c.h);
        EXPECT_EQ(scaler.matchWidthOrHeight, c.match) << what;
        EXPECT_NEAR(bgObject.transform().localScale().x, c.scale, 1e-4) << what;
        // A design size of 0 is skipped, not turned into an infinite scale.
        bgObject.transform().SetLocalScale(Vector3(3, 3, 3));
        bg.UpdateSize(0, 1334);
        EXPECT_EQ(bgObject.transform().localScale().x, 3) << what;
        setting.UpdateSize(750, 0);
        EXPECT_EQ(scaler.matchWidthOrHeight, c.match) << what;
        DestroyImmediate(&go);
        DestroyImmediate(&bgObject);
    }
}

TEST_F(ScreenHelpers, SafeAreaAnchorsTrimTallScreensAndSizesFallBackToTheScreen) {
    Screen::SetSize(1125, 2436);
    EXPECT_EQ(CanvasHelper::GetCanvasSize(), Vector2(1125, 2436));  // no helper alive
    EXPECT_EQ(CanvasHelper::GetSafeAreaSize(), Vector2(1125, 2436));

    auto& root = GameObject::Create("UIRoot");
    auto& rt = root.AddComponent<RectTransform>();
    rt.SetSizeDelta({750, 1624});
    // The helper finds its target by the child name "SafeArea", so the child is made before the
    // helper is added.
    auto& sa = Box("SafeArea", root, {0, 0}, {700, 1500});
    auto& helper = root.AddComponent<CanvasHelper>();
    auto& saRect = dynamic_cast<RectTransform&>(sa.transform());
    EXPECT_EQ(CanvasHelper::GetCanvasSize(), Vector2(750, 1624));
    EXPECT_EQ(CanvasHelper::GetSafeAreaSize(), Vector2(700, 1500));

    struct Case {
        Rect safeArea;
        glm::vec2 min, max;
    };
    // The second area, 1000 by 2400, has an aspect of 2.4, above the limit of about 2.1653. It is
    // cut to about 2165.3 high by taking d off each end, which gives anchors of about 0.0556 and
    // 0.9444. The first area, at about 2.03, stays whole.
    const float d = (2400 - 1000 * CanvasHelper::kMaxAspect) / 2;  // about 117.3
    const Case cases[] = {
        {{0, 0, 1125, 2289}, {0, 0}, {1, 2289.0f / 2436}},
        {{62.5f, 18, 1000, 2400}, {62.5f / 1125, (18 + d) / 2436}, {1062.5f / 1125, (2418 - d) / 2436}},
    };
    for (const auto& c : cases) {
        ASSERT_TRUE(helper.ApplySafeArea(c.safeArea));
        EXPECT_NEAR(saRect.anchorMin().x, c.min.x, 1e-5);
        EXPECT_NEAR(saRect.anchorMin().y, c.min.y, 1e-5);
        EXPECT_NEAR(saRect.anchorMax().x, c.max.x, 1e-5);
        EXPECT_NEAR(saRect.anchorMax().y, c.max.y, 1e-5);
    }
    // The expected anchors use the same constant as the code under test, so a changed limit would
    // pass unnoticed above. This pins its actual value.
    EXPECT_NEAR(d, 117.33f, 0.01f);
    EXPECT_FALSE(helper.ApplySafeArea(Rect{0, 0, 0, 0}));  // an empty area is skipped

    // A helper without a "SafeArea" child applies nothing.
    auto& other = GameObject::Create("Other");
    other.AddComponent<RectTransform>();
    EXPECT_FALSE(other.AddComponent<CanvasHelper>().ApplySafeArea());

    // Resolution changes are reported once per change.
    int changes = 0;
    CanvasHelper::onResolutionChange().Add([&] { ++changes; });
    CanvasHelper::ResolutionChanged();
    // The size is still the one already recorded, so calling ResolutionChanged alone reports
    // nothing. It is the difference from the recorded size that counts.
    EXPECT_EQ(changes, 0);
    Screen::SetSize(2436, 1125);
    CanvasHelper::ResolutionChanged();
    CanvasHelper::ResolutionChanged();
    EXPECT_EQ(changes, 1);
    EXPECT_TRUE(CanvasHelper::isLandscape());

    DestroyImmediate(&root);
    EXPECT_EQ(CanvasHelper::HelperCount(), 1u);
    DestroyImmediate(&other);
    // With the last helper gone the static queries answer with the current screen size again, not
    // with the last canvas size they knew.
    EXPECT_EQ(CanvasHelper::GetCanvasSize(), Vector2(2436, 1125));
}

TEST_F(ScreenHelpers, SafeAreaChangesComeFromTheScreenAndReachEveryHelper) {
    Screen::SetSize(1125, 2436);
    std::string error;
    ASSERT_TRUE(Screen::SetSafeArea({0, 102, 1125, 2289}, error)) << error;
    auto makeHelper = [&](const char* name) -> RectTransform& {
        auto& root = GameObject::Create(name);
        root.AddComponent<RectTransform>().SetSizeDelta({750, 1624});
        auto& sa = Box("SafeArea", root, {0, 0}, {700, 1500});
        root.AddComponent<CanvasHelper>();
        return dynamic_cast<RectTransform&>(sa.transform());
    };
    RectTransform& first = makeHelper("First");
    RectTransform& second = makeHelper("Second");
    Step();  // started: the screen's safe area applied
    for (RectTransform* sa : {&first, &second}) {
        // Anchors are the area's edges as fractions of the screen: the bottom is 102 / 2436 and
        // the top is (102 + 2289) / 2436. The aspect is below the limit, so nothing is trimmed.
        EXPECT_NEAR(sa->anchorMin().y, 102.0f / 2436, 1e-5) << "on start";
        EXPECT_NEAR(sa->anchorMax().y, 2391.0f / 2436, 1e-5) << "on start";
    }

    // No case expects 0.25, so writing it before each change tells a helper that skipped the
    // update from one that wrote the same values again.
    const glm::vec2 kUntouched{0.25f, 0.25f};
    const float d = (2400 - 1000 * CanvasHelper::kMaxAspect) / 2;
    struct Case {
        const char* what;
        int w, h;
        std::optional<Rect> safeArea;  // none: the whole screen
        bool applied;
        glm::vec2 min, max;
    };
    // The order matters: each row is a change from the state left by the row before, and the first
    // repeats what was applied on start. In the row with applied false, min and max are not used.
    const Case cases[] = {
        {"unchanged", 1125, 2436, Rect{0, 102, 1125, 2289}, false, {}, {}},
        {"tall area trimmed", 1125, 2436, Rect{62.5f, 18, 1000, 2400}, true,
         {62.5f / 1125, (18 + d) / 2436}, {1062.5f / 1125, (2418 - d) / 2436}},
        {"turned, notch on the left", 2436, 1125, Rect{132, 0, 2172, 1125}, true, {132.0f / 2436, 0}, {2304.0f / 2436, 1}},
        {"notch gone", 2436, 1125, std::nullopt, true, {0, 0}, {1, 1}},
        {"minimised: raised to 1 x 1, no NaN", 0, 0, std::nullopt, true, {0, 0}, {1, 1}},
    };
    for (const auto& c : cases) {
        Screen::SetSize(c.w, c.h);
        if (c.safeArea) {
            ASSERT_TRUE(Screen::SetSafeArea(*c.safeArea, error)) << c.what << ": " << error;
        } else {
            Screen::ClearSafeArea();
        }
        for (RectTransform* sa : {&first, &second}) {
            sa->SetAnchorMin(kUntouched);
            sa->SetAnchorMax(kUntouched);
        }
        // One static call per case must reach both helpers. An unchanged area is not written
        // again, so the anchors set above stay as they are.
        CanvasHelper::SafeAreaChanged();
        for (RectTransform* sa : {&first, &second}) {
            glm::vec2 mn = c.applied ? c.min : kUntouched, mx = c.applied ? c.max : kUntouched;
            std::string where = std::string(c.what) + ", " + sa->gameObject().transform().parent()->gameObject().Name();
            EXPECT_NEAR(sa->anchorMin().x, mn.x, 1e-5) << where;
            EXPECT_NEAR(sa->anchorMin().y, mn.y, 1e-5) << where;
            EXPECT_NEAR(sa->anchorMax().x, mx.x, 1e-5) << where;
            EXPECT_NEAR(sa->anchorMax().y, mx.y, 1e-5) << where;
        }
    }

    // A destroyed helper is left out; the live one still follows.
    DestroyImmediate(&first.transform().parent()->gameObject());
    Screen::SetSize(2436, 1125);
    ASSERT_TRUE(Screen::SetSafeArea({0, 0, 2436, 1000}, error)) << error;
    CanvasHelper::SafeAreaChanged();
    EXPECT_NEAR(second.anchorMax().y, 1000.0f / 1125, 1e-5);
    EXPECT_EQ(CanvasHelper::HelperCount(), 1u);
}

TEST_F(ScreenHelpers, OrientationChangesAlwaysNotifyAndRecordTheResolution) {
    Screen::SetSize(1125, 2436);
    auto& root = GameObject::Create("UIRoot");
    root.AddComponent<RectTransform>();
    root.AddComponent<CanvasHelper>();
    int orientations = 0, resolutions = 0;
    CanvasHelper::onOrientationChange().Add([&] { ++orientations; });
    CanvasHelper::onResolutionChange().Add([&] { ++resolutions; });
    struct Case {
        int w, h;
        ScreenOrientation orientation;
        bool landscape;
    };
    const Case cases[] = {
        {1125, 2436, ScreenOrientation::Portrait, false},  // unchanged: notified all the same
        {2436, 1125, ScreenOrientation::LandscapeLeft, true},
        {1000, 1000, ScreenOrientation::LandscapeLeft, true},  // a square counts as landscape
        {750, 1334, ScreenOrientation::Portrait, false},
    };
    int n = 0;
    for (const auto& c : cases) {
        std::string what = std::to_string(c.w) + "x" + std::to_string(c.h);
        Screen::SetSize(c.w, c.h);
        ASSERT_EQ(Screen::orientation(), c.orientation) << what;
        // The flag is set to the wrong value first, so the check after the call proves that
        // OrientationChanged works it out from the screen size and does not just leave a value
        // that happened to be right.
        CanvasHelper::SetIsLandscape(!c.landscape);
        CanvasHelper::OrientationChanged();
        EXPECT_EQ(orientations, ++n) << what;
        EXPECT_EQ(CanvasHelper::isLandscape(), c.landscape) << what;
        // The orientation change recorded the size: no resolution change is left to report.
        CanvasHelper::ResolutionChanged();
        EXPECT_EQ(resolutions, 0) << what;
    }
    // A listener that destroys the helper does not stop the others.
    CanvasHelper::onOrientationChange().Add([&] { DestroyImmediate(&root); });
    CanvasHelper::onOrientationChange().Add([&] { ++orientations; });
    CanvasHelper::OrientationChanged();
    // Two more calls than before: the first counter and the one added after the destroying
    // listener. The event is static, so it goes on through its list although the helper is gone.
    EXPECT_EQ(orientations, n + 2);
    EXPECT_EQ(CanvasHelper::HelperCount(), 0u);
}

}  // namespace

namespace {

TEST_F(ScreenHelpers, CoverTheCanvasNodeAndSkipAnEmptyOne) {
    auto& ui = GameObject::Create("UI");
    auto& canvasNode = GameObject::Create("Canvas", &ui);
    auto& canvasRect = canvasNode.AddComponent<RectTransform>();
    canvasRect.SetSizeDelta({0, 0});  // not laid out yet: size 0
    // The cover hangs under the fixture's canvas, while the node it has to match is the "Canvas"
    // under "UI". Its own position and size differ from that node's, so each copied value shows.
    auto& cover = Box("Cover", *canvasObject, {30, 20}, {10, 10});
    auto& fix = cover.AddComponent<SafeAreaFixPos>();
    auto& coverRect = dynamic_cast<RectTransform&>(cover.transform());
    EXPECT_FALSE(fix.Apply());
    EXPECT_EQ(coverRect.sizeDelta(), Vector2(10, 10));

    canvasRect.SetSizeDelta({750, 1334});
    canvasRect.SetPosition({5, 6, 0});
    // false has to come first: it expects the size still at 10 by 10, which the pass with true
    // overwrites. The position is copied in both.
    for (bool change : {false, true}) {
        fix.changeRect = change;
        ASSERT_TRUE(fix.Apply());
        EXPECT_EQ(coverRect.sizeDelta(), change ? Vector2(750, 1334) : Vector2(10, 10)) << change;
        EXPECT_EQ(coverRect.position(), Vector3(5, 6, 0)) << change;
    }
    EXPECT_EQ(coverRect.anchorMin(), Vector2(0.5f, 0.5f));
    // Not a layout node: nothing.
    EXPECT_FALSE(GameObject::Create("Plain").AddComponent<SafeAreaFixPos>().Apply());
}

}  // namespace
