// The radar chart's mesh and the switch knob's slides over manual-clock time.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "platform/engine/GameObject.h"
#include "platform/engine/Transform.h"
#include "platform/tween/Ease.h"
#include "platform/tween/Tweens.h"
#include "tests/support/EngineFixture.h"
#include "ui/Radar.h"
#include "ui/SwitchButton.h"

namespace {

using Kelo::Radar;
using Kelo::SwitchButton;

// The chart is one vertex at the centre and count - 1 around it, each at its element's value along
// its axis. SetElements and SetCount store input, and the tests call SetRadar before reading the
// new mesh.
class RadarTest : public KeloTest::EngineTest {
protected:
    Radar& NewRadar() {
        auto& go = Engine::GameObject::Create("Radar");
        go.AddComponent<Engine::RectTransform>();
        return go.AddComponent<Radar>();
    }
};

TEST_F(RadarTest, ThreeUnitAxesMakeTheUprightTriangle) {
    Radar& r = NewRadar();
    r.SetElements({1, 1, 1});
    r.SetRadar();
    const auto& m = r.meshData();
    ASSERT_EQ(m.vertices.size(), 4u);
    // Vertex j lies j x 120 degrees counter-clockwise from straight up, at a distance of its
    // value. Vertex 1 is therefore at (-sin 120, cos 120) = (-0.866, -0.5), and vertex 3 comes
    // round to the top.
    const glm::vec2 want[4] = {{0, 0}, {-0.8660254f, -0.5f}, {0.8660254f, -0.5f}, {0, 1}};
    for (int j = 0; j < 4; ++j) {
        SCOPED_TRACE(j);
        EXPECT_NEAR(m.vertices[j].position.x, want[j].x, 1e-5);
        EXPECT_NEAR(m.vertices[j].position.y, want[j].y, 1e-5);
        EXPECT_EQ(m.vertices[j].position.z, 0.0f);
    }
    // texture coordinates are the unit axes, the centre's included
    EXPECT_NEAR(m.vertices[0].uv.y, 1.0f, 1e-6);
    EXPECT_NEAR(m.vertices[2].uv.x, 0.8660254f, 1e-5);
    // Each triangle is centre, next vertex, current vertex. The last one wraps, taking vertex 1 as
    // the next after 3.
    EXPECT_EQ(m.triangles, (std::vector<int32_t>{0, 2, 1, 0, 3, 2, 0, 1, 3}));
    EXPECT_FLOAT_EQ(r.everyAngle(), 120.0f);
}

// The first checks run without SetRadar, so they see the mesh made when the component was added.
TEST_F(RadarTest, DefaultsAreBuiltAtCreationAndMissingValuesReadAsZero) {
    Radar& r = NewRadar();  // count 4, no elements yet
    ASSERT_EQ(r.meshData().vertices.size(), 4u);
    for (const auto& v : r.meshData().vertices) EXPECT_EQ(glm::vec2(v.position), glm::vec2(0, 0));
    r.SetElements({2});  // one of three values: the other axes are 0
    r.SetRadar();
    const auto& m = r.meshData();
    EXPECT_NEAR(m.vertices[1].position.x, -2 * 0.8660254f, 1e-5);
    EXPECT_NEAR(m.vertices[2].position.x, 0.0f, 1e-6);
    EXPECT_NEAR(m.vertices[3].position.y, 0.0f, 1e-6);
    // values past the axes are ignored; non-finite values read as 0
    r.SetElements({1, NAN, INFINITY, 5, 6});
    r.SetRadar();
    EXPECT_NEAR(r.meshData().vertices[1].position.y, -0.5f, 1e-5);
    EXPECT_EQ(r.meshData().vertices[2].position.x, 0.0f);
    EXPECT_EQ(r.meshData().vertices[3].position.y, 0.0f);
}

TEST_F(RadarTest, CountsGiveTheirFansAndBelowTwoNoChart) {
    struct Case { int count; size_t vertices; std::vector<int32_t> triangles; };
    // The count includes the centre. A count of 2 leaves one axis whose next vertex is itself,
    // hence the flat triangle 0, 1, 1. A huge count is held at kMaxCount, which bounds the size of
    // the mesh.
    const Case cases[] = {
        {-3, 0, {}},
        {0, 0, {}},
        {1, 0, {}},
        {2, 2, {0, 1, 1}},
        {3, 3, {0, 2, 1, 0, 1, 2}},
        {5, 5, {0, 2, 1, 0, 3, 2, 0, 4, 3, 0, 1, 4}},
        {100000, size_t(Radar::kMaxCount), {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.count);
        Radar& r = NewRadar();
        r.SetCount(c.count);
        // Eight values are given whatever the count, so small charts have some to spare and the
        // largest has axes without a value.
        r.SetElements(std::vector<float>(8, 3.0f));
        r.SetRadar();  // the count changed: the whole mesh is built again
        const auto& m = r.meshData();
        EXPECT_EQ(m.vertices.size(), c.vertices);
        if (c.count < 100000) EXPECT_EQ(m.triangles, c.triangles);
        else EXPECT_EQ(m.triangles.size(), size_t(3 * (Radar::kMaxCount - 1)));
        // At the largest count most axes have no element, so this also checks that the missing
        // ones give finite positions.
        for (const auto& v : m.vertices) {
            EXPECT_TRUE(std::isfinite(v.position.x) && std::isfinite(v.position.y));
        }
        // The cast also catches negative indices, as they turn into very large unsigned values.
        for (int32_t t : m.triangles) EXPECT_LT(size_t(t), m.vertices.size());
        // SetVertices alone must keep the vertex count, so the triangles built earlier still fit.
        r.SetVertices();
        EXPECT_EQ(r.meshData().vertices.size(), c.vertices);
        // the canvas mesh is the same one
        r.Rebuild();
        EXPECT_EQ(r.mesh().vertices.size(), c.vertices);
    }
}

// NewSwitch makes a track with the knob as its child, and ends collects each report of the end
// action: true for the left end, false for the right. Tests that use SetSwitchState to choose a
// start clear ends afterwards, since that call reports as well.
class SwitchTest : public KeloTest::EngineTest {
protected:
    SwitchButton& NewSwitch(float trackW, float trackPivot, float knobW, float knobPivot) {
        auto& track = Engine::GameObject::Create("Track");
        auto& tr = track.AddComponent<Engine::RectTransform>();
        tr.SetSizeDelta({trackW, 40});
        tr.SetPivot({trackPivot, 0.5f});
        auto& knob = Engine::GameObject::Create("Knob", &track);
        auto& kr = knob.AddComponent<Engine::RectTransform>();
        kr.SetSizeDelta({knobW, 40});
        kr.SetPivot({knobPivot, 0.5f});
        auto& s = knob.AddComponent<SwitchButton>();
        s.SetSwitchEndAction([this](bool left) { ends.push_back(left); });
        return s;
    }
    // The local position is measured from the track's pivot, so the same resting place gives
    // different numbers for different pivots.
    static float KnobX(SwitchButton& s) { return s.toggleRect()->localPosition().x; }
    std::vector<bool> ends;
};

TEST_F(SwitchTest, RestsFlushAgainstEitherEndForEveryPivot) {
    struct Case { float tw, tp, kw, kp, left, right; };
    // Left is knobW x knobPivot - trackW x trackPivot, and right is trackW x (1 - trackPivot) -
    // knobW x (1 - knobPivot). In the last row left is 30 - 30 = 0 and right is 90 - 10 = 80.
    const Case cases[] = {
        {200, 0.5f, 50, 0.5f, -75, 75},
        {200, 0.0f, 50, 0.0f, 0, 150},
        {200, 1.0f, 50, 1.0f, -150, 0},
        {120, 0.25f, 40, 0.75f, 0, 80},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.tw << "/" << c.tp << " " << c.kw << "/" << c.kp);
        ends.clear();
        SwitchButton& s = NewSwitch(c.tw, c.tp, c.kw, c.kp);
        s.SetSwitchState(true);
        EXPECT_NEAR(KnobX(s), c.left, 1e-4);
        EXPECT_EQ(s.toggleRect()->localPosition().y, 0.0f);
        s.SetSwitchState(false);
        EXPECT_NEAR(KnobX(s), c.right, 1e-4);
        // Both reports are there without a frame having run, because setting the state moves the
        // knob at once.
        EXPECT_EQ(ends, (std::vector<bool>{true, false}));
    }
}

TEST_F(SwitchTest, DoSwitchSlidesToTheOtherEndInATenthOfASecond) {
    SwitchButton& s = NewSwitch(200, 0.5f, 50, 0.5f);
    s.SetSwitchState(true);
    ends.clear();
    s.DoSwitch();  // from the left: slides right
    std::vector<float> xs;
    // Six steps make 0.15 s, so the last samples are taken after the slide has ended and also show
    // that the knob stays put.
    for (int i = 0; i < 6; ++i) {
        Step(0.025);
        xs.push_back(KnobX(s));
    }
    // monotonic from -75 to exactly 75, resting after 0.1 s
    for (size_t i = 1; i < xs.size(); ++i) EXPECT_GE(xs[i], xs[i - 1]) << i;
    EXPECT_GT(xs[0], -75.0f);
    EXPECT_LT(xs[0], 75.0f);
    EXPECT_FLOAT_EQ(xs.back(), 75.0f);
    EXPECT_EQ(ends, (std::vector<bool>{false}));
    EXPECT_FALSE(s.sliding());
    s.DoSwitch();  // from the right: slides left
    Frames(8, 0.025);
    EXPECT_FLOAT_EQ(KnobX(s), -75.0f);
    EXPECT_EQ(ends, (std::vector<bool>{false, true}));
}

TEST_F(SwitchTest, ASecondSwitchMidSlideTurnsBackAndNeverLeavesTheTrack) {
    // pressed again after each of these times into a slide from the left
    const int stepsBeforeSecond[] = {0, 1, 2, 3};
    for (int k : stepsBeforeSecond) {
        SCOPED_TRACE(k);
        ends.clear();
        SwitchButton& s = NewSwitch(200, 0.5f, 50, 0.5f);
        s.SetSwitchState(true);
        ends.clear();
        s.DoSwitch();
        for (int i = 0; i < k; ++i) Step(0.025);
        // The presses go right, left and right again, and each replaces the slide before it. A
        // replaced slide must not report, which leaves one false in ends. If two slides ran
        // together they could pull the knob different ways.
        s.DoSwitch();
        s.DoSwitch();  // and a third time: right again
        std::vector<float> xs;
        for (int i = 0; i < 8; ++i) {
            Step(0.025);
            xs.push_back(KnobX(s));
        }
        for (float x : xs) {
            EXPECT_GE(x, -75.0f - 1e-4f);
            EXPECT_LE(x, 75.0f + 1e-4f);
        }
        EXPECT_FLOAT_EQ(xs.back(), 75.0f);
        EXPECT_EQ(ends, (std::vector<bool>{false}));  // only the slide that finished reports
        // Destroying the track takes the knob with it, so the next case starts with no old slide.
        Engine::Destroy(s.gameObject().parent());
        Step();
    }
}

TEST_F(SwitchTest, DestroyedMidSlideOrInItsCallbackReachesNothingFreed) {
    {
        SwitchButton& s = NewSwitch(200, 0.5f, 50, 0.5f);
        s.SetSwitchState(true);
        ends.clear();
        s.DoSwitch();
        // One step is a quarter of the slide, so the knob is moving when its component goes.
        Step(0.025);
        Engine::DestroyImmediate(&s);  // the component alone: its slide dies with it
        EXPECT_EQ(Engine::Tweening::Tweens::TotalActiveTweens(), 0u);
        Frames(6, 0.025);
        EXPECT_TRUE(ends.empty());
    }
    {
        SwitchButton& s = NewSwitch(200, 0.5f, 50, 0.5f);
        // The callback gets its own copy of this reference, and the outer one is checked
        // afterwards to see that the track is gone.
        Engine::Ref<Engine::GameObject> track(s.gameObject().parent());
        s.SetSwitchEndAction([this, track](bool left) {
            ends.push_back(left);
            Engine::DestroyImmediate(track.Get());
        });
        // No state was set first. The single false shows that a new switch counts as being on the
        // left and slides right.
        s.DoSwitch();
        Frames(6, 0.025);
        EXPECT_EQ(ends, (std::vector<bool>{false}));
        EXPECT_FALSE(track);
    }
}

// The resting places come from the parent's rectangle. Without a parent there is nowhere to slide
// to, so DoSwitch starts nothing and RestX gives 0.
TEST_F(SwitchTest, WithoutATrackNothingHappens) {
    auto& knob = Engine::GameObject::Create("Lonely");
    knob.AddComponent<Engine::RectTransform>();
    auto& s = knob.AddComponent<SwitchButton>();
    int calls = 0;
    s.SetSwitchEndAction([&](bool) { ++calls; });
    s.DoSwitch();
    Frames(6, 0.025);
    EXPECT_EQ(calls, 0);
    EXPECT_FALSE(s.sliding());
    EXPECT_EQ(s.RestX(true), 0.0f);
}

}  // namespace
