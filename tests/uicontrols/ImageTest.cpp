// Hit-area graphics through real clicks: an image that takes hits only inside its (concave)
// polygon, the same image without a collider, and a graphic that draws nothing.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/uicontrols/UiControlsFixture.h"
#include "ui/KeloImages.h"

using namespace Engine;
using namespace Kelo;
using Strings = std::vector<std::string>;

namespace {

class HitAreas : public KeloTest::UiControlsTest {};

// An L: the 100x100 square at the screen centre without its upper-right quarter.
const std::vector<glm::vec2> kL = {{-50, -50}, {50, -50}, {50, 0}, {0, 0}, {0, 50}, {-50, 50}};

struct HitCase {
    glm::vec2 screen;
    bool inPolygon;
    bool inRect;
};
const HitCase kPoints[] = {
    {{175, 75}, true, true},    // lower left
    {{225, 75}, true, true},    // lower right
    {{175, 125}, true, true},   // upper left
    {{225, 125}, false, true},  // the cut-out corner
    {{249, 149}, false, true},
    {{260, 100}, false, false}, // outside the rectangle
};

TEST_F(HitAreas, IrregularImageTakesClicksOnlyInsideItsPolygonAndIsPlainWithoutOne) {
    auto& go = Box("Shape", *canvasObject, {0, 0}, {100, 100});
    auto& image = go.AddComponent<KeloIrregularImage>();
    go.AddComponent<KeloButton>();
    auto run = [&](const char* what, bool usePolygon) {
        for (const auto& c : kPoints) {
            heard.clear();
            Click(c.screen);
            bool want = usePolygon ? c.inPolygon : c.inRect;
            EXPECT_EQ(heard, want ? Strings{"Shape:button"} : Strings{})
                << what << ": click at (" << c.screen.x << ", " << c.screen.y << ")";
        }
    };
    run("no collider yet", false);
    EXPECT_EQ(image.polygon(), nullptr);

    auto& poly = go.AddComponent<PolygonCollider2D>();
    ASSERT_TRUE(poly.SetPoints(kL));
    EXPECT_EQ(image.polygon(), &poly);  // found although the first lookups found none
    run("with the L-shaped collider", true);

    // The collider follows its object: moved right by 100, the old points miss.
    dynamic_cast<RectTransform&>(go.transform()).SetAnchoredPosition({100, 0});
    heard.clear();
    Click({175, 75});
    EXPECT_EQ(heard, Strings{});
    Click({275, 75});
    EXPECT_EQ(heard, Strings{"Shape:button"});
    dynamic_cast<RectTransform&>(go.transform()).SetAnchoredPosition({0, 0});

    // Bad data is refused and leaves the old outline; a degenerate outline contains nothing.
    EXPECT_FALSE(poly.SetPoints({{0, 0}, {NAN, 1}, {1, 1}}));
    EXPECT_FALSE(poly.SetPoints({{0, 0}, {1, INFINITY}, {1, 1}}));
    EXPECT_EQ(poly.points(), kL);
    std::vector<glm::vec2> many(Physics2D::kMaxPolygonVertices + 10, glm::vec2(0, 0));
    EXPECT_FALSE(poly.SetPoints(many));
    EXPECT_EQ(poly.points(), kL);
    heard.clear();
    Click({175, 75});
    EXPECT_EQ(heard, Strings{"Shape:button"}) << "the L still answers after the refused outlines";
    EXPECT_TRUE(poly.SetPoints({{0, 0}, {10, 10}}));
    EXPECT_FALSE(poly.OverlapPoint({201, 101, 0}));
    EXPECT_TRUE(poly.SetPoints(std::vector<glm::vec2>(Physics2D::kMaxPolygonVertices, glm::vec2(0, 0))));

    // The collider destroyed: a plain image again.
    DestroyImmediate(&poly);
    EXPECT_EQ(image.polygon(), nullptr);
    run("collider destroyed", false);
}

TEST_F(HitAreas, EmptyImageDrawsNothingButCatchesClicks) {
    auto& go = Box("Catcher", *canvasObject, {0, 0}, {100, 100});
    auto& empty = go.AddComponent<ImageEmpty>();
    go.AddComponent<KeloButton>();
    Step();
    empty.Rebuild();
    EXPECT_TRUE(empty.mesh().vertices.empty());
    EXPECT_TRUE(empty.mesh().indices.empty());
    Click({200, 100});
    EXPECT_EQ(heard, Strings{"Catcher:button"});
    Click({10, 10});
    EXPECT_EQ(heard, Strings{"Catcher:button"});
}

}  // namespace
