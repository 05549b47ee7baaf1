// The simulated device screen: the safe area and how it follows a resize, the orientation from
// the aspect ratio.
#include <gtest/gtest.h>

#include "platform/ui/Screen.h"

using namespace Engine;

namespace {

struct SafeAreaCase {
    int w, h;
    Rect area;
    bool accepted;
    int w2, h2;    // then resized to
    Rect expected;  // the safe area after the resize
};
const SafeAreaCase kSafeAreaCases[] = {
    // a notch along the top of a portrait phone keeps its height when the screen grows
    {720, 1280, {0, 0, 720, 1200}, true, 1080, 1920, {0, 0, 1080, 1840}},
    // margins on both sides of a landscape screen
    {2400, 1080, {120, 20, 2160, 1060}, true, 1200, 540, {120, 20, 960, 520}},
    // a screen smaller than the margins keeps one safe pixel
    {400, 400, {100, 100, 200, 200}, true, 150, 150, {100, 100, 1, 1}},
    {400, 400, {0, 0, 0, 400}, false, 400, 400, {0, 0, 400, 400}},
    {400, 400, {-1, 0, 10, 10}, false, 400, 400, {0, 0, 400, 400}},
    {400, 400, {300, 0, 101, 10}, false, 400, 400, {0, 0, 400, 400}},
    {400, 400, {0, 0, 400, 400}, true, 500, 300, {0, 0, 500, 300}},
};

TEST(Screen, SafeAreaKeepsItsMarginsThroughAResize) {
    for (const auto& c : kSafeAreaCases) {
        SCOPED_TRACE(testing::Message() << c.w << "x" << c.h << " area " << c.area.x << "," << c.area.y << ","
                                        << c.area.width << "," << c.area.height);
        Screen::ClearSafeArea();
        Screen::SetSize(c.w, c.h);
        std::string error;
        EXPECT_EQ(Screen::SetSafeArea(c.area, error), c.accepted);
        EXPECT_EQ(error.empty(), c.accepted) << error;
        if (c.accepted) {
            EXPECT_EQ(Screen::safeArea(), c.area);
        }
        Screen::SetSize(c.w2, c.h2);
        EXPECT_EQ(Screen::safeArea(), c.expected);
    }
    Screen::ClearSafeArea();
}

TEST(Screen, OrientationFollowsTheAspect) {
    struct Case { int w, h; ScreenOrientation o; };
    const Case cases[] = {{1280, 720, ScreenOrientation::LandscapeLeft}, {720, 1280, ScreenOrientation::Portrait},
                          {500, 500, ScreenOrientation::LandscapeLeft}, {1, 2, ScreenOrientation::Portrait}};
    for (const auto& c : cases) {
        Screen::SetSize(c.w, c.h);
        EXPECT_EQ(Screen::orientation(), c.o) << c.w << "x" << c.h;
    }
    Screen::SetSize(1280, 720);
}

}  // namespace
