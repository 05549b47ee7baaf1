// Layout: the canvas scaler's factor, anchors and pivots resolved into screen rectangles, layout
// groups sizing their children.
#include <gtest/gtest.h>

#include "platform/ui/Layout.h"
#include "tests/ui/UiFixture.h"

using namespace Engine;
using KeloTest::ExpectRect;

namespace {

// `match` weighs the two screen ratios: 0 follows the width, 1 the height. `factor` is the scale
// expected for that screen.
struct ScalerCase {
    int w, h;
    float match;
    float factor;
};

class CanvasLayout : public KeloTest::UiTest {};

// At 1600x600 the width is 2 times the reference and the height 1 times, so match 0 gives 2 and
// match 1 gives 1. Halfway gives 1.414, the square root of 2: the blend is geometric, where a
// plain average would give 1.5.
TEST_F(CanvasLayout, ScalerFactorAndCanvasSizeFollowTheScreen) {
    auto& scaler = canvasObject->AddComponent<CanvasScaler>();
    scaler.uiScaleMode = CanvasScaler::ScaleMode::ScaleWithScreenSize;
    scaler.referenceResolution = {800, 600};
    const ScalerCase cases[] = {
        {800, 600, 0, 1},    {1600, 1200, 0, 2}, {1600, 600, 0, 2},  {1600, 600, 1, 1},
        {1600, 600, 0.5f, 1.41421356f},          {400, 600, 0, 0.5f}, {400, 300, 1, 0.5f},
    };
    // One scaler serves all the cases, so each sets both the screen size and the match before the
    // update.
    for (const auto& c : cases) {
        Screen::SetSize(c.w, c.h);
        scaler.matchWidthOrHeight = c.match;
        UISystem::Update();
        std::string what = std::to_string(c.w) + "x" + std::to_string(c.h) + " match " + std::to_string(c.match);
        EXPECT_NEAR(canvas->scaleFactor(), c.factor, 1e-4) << what;
        auto& rt = *dynamic_cast<RectTransform*>(&canvasObject->transform());
        // The canvas measures the screen in its own units: 1600x600 at factor 2 is 800x300.
        EXPECT_NEAR(rt.rect().width, c.w / c.factor, 1e-2) << what;
        EXPECT_NEAR(rt.rect().height, c.h / c.factor, 1e-2) << what;
        // Whatever the factor, the canvas still covers the whole screen in pixels.
        ExpectRect(ScreenRectOf(*canvasObject), Rect{0, 0, float(c.w), float(c.h)}, what);
    }
}

// `size` is added to the span between the anchors, so it is the full size only where both anchors
// coincide. A stretched node 200 units wide with -20 ends up 180 wide, or 360 pixels at scale 2.
struct AnchorCase {
    const char* name;
    glm::vec2 anchorMin, anchorMax, pivot, pos, size;
    Rect screen;  // under a 400x200 screen at scale 2 (canvas 200x100)
};

// Rectangles start at their bottom-left corner. For "top-right pivot", the anchor (200, 100) moved
// by -10 puts the top-right corner at (190, 90); a 40x20 size puts the bottom-left at (150, 70),
// which doubles to (300, 140).
TEST_F(CanvasLayout, AnchorsAndPivotsResolveToScreenRectangles) {
    auto& scaler = canvasObject->AddComponent<CanvasScaler>();
    scaler.scaleFactor = 2;
    const AnchorCase cases[] = {
        {"centred", {0.5f, 0.5f}, {0.5f, 0.5f}, {0.5f, 0.5f}, {0, 0}, {50, 20}, {150, 80, 100, 40}},
        {"bottom-left corner", {0, 0}, {0, 0}, {0, 0}, {10, 5}, {30, 10}, {20, 10, 60, 20}},
        {"top-right pivot", {1, 1}, {1, 1}, {1, 1}, {-10, -10}, {40, 20}, {300, 140, 80, 40}},
        {"stretched with margins", {0, 0}, {1, 1}, {0.5f, 0.5f}, {0, 0}, {-20, -10}, {20, 10, 360, 180}},
        {"top strip", {0, 1}, {1, 1}, {0.5f, 1}, {0, 0}, {0, 20}, {0, 160, 400, 40}},
        {"left half", {0, 0}, {0.5f, 1}, {0, 0}, {0, 0}, {0, 0}, {0, 0, 200, 200}},
    };
    for (const auto& c : cases) {
        auto& go = Node(c.name, *canvasObject, c.anchorMin, c.anchorMax, c.pivot, c.pos, c.size);
        UISystem::Update();
        ExpectRect(ScreenRectOf(go), c.screen, c.name);
    }
}

// The panel spans x 100 to 300 and y 50 to 150. The child stretches along its bottom edge: 200 -
// 20 = 180 wide, starting at 110, and 10 above the edge at 60. On the larger screen only the
// centre moves, so the child shifts by (200, 100) and keeps its size.
TEST_F(CanvasLayout, NestedRectanglesFollowTheirParentWhenItChanges) {
    auto& panel = Box("Panel", *canvasObject, {0, 0}, {200, 100});
    auto& child = Node("Child", panel, {0, 0}, {1, 0}, {0.5f, 0}, {0, 10}, {-20, 30});
    UISystem::Update();
    ExpectRect(ScreenRectOf(child), Rect{110, 60, 180, 30}, "inside the panel");
    dynamic_cast<RectTransform*>(&panel.transform())->SetSizeDelta({300, 100});
    UISystem::Update();
    ExpectRect(ScreenRectOf(child), Rect{60, 60, 280, 30}, "after the panel widened");
    Screen::SetSize(800, 400);
    UISystem::Update();
    ExpectRect(ScreenRectOf(child), Rect{260, 160, 280, 30}, "after the screen grew (constant pixel size)");
}

// `preferred`, `flexible` and `screen` hold one entry per child, in sibling order. A flexible
// value of -1 claims no share of the spare room.
struct GroupCase {
    const char* name;
    bool horizontal;
    float spacing;
    std::vector<float> preferred, flexible;
    std::vector<Rect> screen;
};

// Padding leaves 190x90 starting at (105, 55). In the flexible row, 190 - 50 - 70 - 10 = 60 is
// spare and goes to the first child, making it 110 wide. In the column, 90 - 40 = 50 is split
// evenly, so both are 45 high, and the first child is the upper one.
TEST_F(CanvasLayout, LayoutGroupsPlaceChildrenByTheirLayoutElements) {
    const GroupCase cases[] = {
        {"row, preferred only", true, 10, {50, 70}, {-1, -1}, {{105, 55, 50, 90}, {165, 55, 70, 90}}},
        {"row, one flexible", true, 10, {50, 70}, {1, -1}, {{105, 55, 110, 90}, {225, 55, 70, 90}}},
        {"column, shared flexible", false, 0, {20, 20}, {1, 1}, {{105, 100, 190, 45}, {105, 55, 190, 45}}},
    };
    for (const auto& c : cases) {
        // A 200x100 group at the screen centre with padding 5 all round.
        auto& group = Box(std::string("Group ") + c.name, *canvasObject, {0, 0}, {200, 100});
        // The casts give both branches of the conditional one common pointer type.
        LayoutGroup* g = c.horizontal ? static_cast<LayoutGroup*>(&group.AddComponent<HorizontalLayoutGroup>())
                                      : static_cast<LayoutGroup*>(&group.AddComponent<VerticalLayoutGroup>());
        g->padding = {5, 5, 5, 5};
        g->spacing = c.spacing;
        // Expansion is forced only across the group's direction, which makes children fill the 90
        // or 190 units there. Along the direction it stays off, so the layout elements alone
        // decide the sizes.
        g->childForceExpandWidth = false;
        g->childForceExpandHeight = c.horizontal;
        if (!c.horizontal) g->childForceExpandWidth = true;
        std::vector<GameObject*> kids;
        for (size_t i = 0; i < c.preferred.size(); ++i) {
            auto& k = Box("Item" + std::to_string(i), group, {0, 0}, {10, 10});
            auto& le = k.AddComponent<LayoutElement>();
            if (c.horizontal) { le.preferredWidth = c.preferred[i]; le.flexibleWidth = c.flexible[i]; }
            else { le.preferredHeight = c.preferred[i]; le.flexibleHeight = c.flexible[i]; }
            kids.push_back(&k);
        }
        UISystem::Update();
        for (size_t i = 0; i < kids.size(); ++i)
            ExpectRect(ScreenRectOf(*kids[i]), c.screen[i], std::string(c.name) + " item " + std::to_string(i));
        // The groups share one spot, so a finished one is switched off before the next is built.
        group.SetActive(false);
    }
}

}  // namespace
