// Bezier curves and their movers over ManualClock time with a scripted pointer: samples and arc
// length, the drag range, slider steps with limits and small moves, auto-play, listeners with
// their offset, and degenerate data that must give no curve or an even spread, never NaN.
#include <gtest/gtest.h>

#include <cmath>

#include "platform/engine/GameObject.h"
#include "platform/engine/Time.h"
#include "platform/engine/Transform.h"
#include "platform/ui/PointerEvents.h"
#include "platform/ui/Screen.h"
#include "platform/ui/UISystem.h"
#include "scene/BesselMoveObject.h"
#include "scene/DrawBesselCurve.h"
#include "tests/support/EngineFixture.h"
#include "tests/support/LogCapture.h"

using namespace Engine;
using namespace Bessel;
using V3 = glm::vec3;

namespace {

// Replaces the curve's pointer source with a frame the test writes by hand, so a drag is a
// sequence of assigned positions and single steps. The source is shared by all curves and outlives
// the fixture, which is why the old one is kept and put back.
class Bezier : public KeloTest::EngineTest {
protected:
    void SetUp() override {
        EngineTest::SetUp();
        _source = DrawBesselCurve::PointerSource();
        // Captures the fixture, so it must not stay installed once the fixture is gone.
        DrawBesselCurve::PointerSource() = [this] { return pointer; };
        // The drag range is derived from the screen size, so a fixed size keeps the expected
        // numbers stable.
        Screen::SetSize(1080, 1920);
    }
    void TearDown() override {
        DrawBesselCurve::PointerSource() = _source;
        EngineTest::TearDown();
    }
    // Fields are set before the curve is created, as a template would set them.
    DrawBesselCurve& Curve(std::vector<V3> points, int pointCount, const std::function<void(DrawBesselCurve&)>& set = {}) {
        auto& go = GameObject::Create("Curve");
        // Adding the component to an inactive object holds back its start-up; activating the
        // object afterwards builds the curve from the fields set in between.
        go.SetActive(false);
        auto& c = go.AddComponent<DrawBesselCurve>();
        c.pointTransList = std::move(points);
        c.pointCount = pointCount;
        if (set) set(c);
        go.SetActive(true);
        return c;
    }
    void Near(const V3& a, const V3& b, float eps = 1e-4f) { EXPECT_LT(glm::distance(a, b), eps) << a.x << "," << a.y << "," << a.z; }
    PointerFrame pointer;
    std::function<PointerFrame()> _source;
};

TEST_F(Bezier, SamplesArcLengthAndPointsForValues) {
    auto& c = Curve({{0, 0, 0}, {1, 2, 0}, {2, 0, 0}}, 4);
    // A quadratic curve at t = 0, 0.25, 0.5, 0.75 and 1, so a point count of 4 gives five samples.
    // At t = 0.25, x is 2 * 0.25 * 0.75 * 1 + 0.0625 * 2 = 0.5 and y is 0.375 * 2 = 0.75.
    const V3 samples[] = {{0, 0, 0}, {0.5f, 0.75f, 0}, {1, 1, 0}, {1.5f, 0.75f, 0}, {2, 0, 0}};
    ASSERT_EQ(c.linePointList.size(), 5u);
    for (size_t i = 0; i < 5; ++i) Near(c.linePointList[i], samples[i]);
    EXPECT_TRUE(c.isCurveUpdate);
    ASSERT_EQ(c.percentPointList.size(), 5u);
    // The list holds each sample's share of the arc length, from exactly 0 at the start to exactly
    // 1 at the end.
    EXPECT_EQ(c.percentPointList.front(), 0);
    EXPECT_EQ(c.percentPointList.back(), 1);
    Near(c.GetCurPos(0.5f), {1, 1, 0});
    EXPECT_EQ(c.GetCurPos(1), V3(2, 0, 0));
    EXPECT_EQ(c.GetCurPos(0), V3(0, 0, 0));
    V3 beyond = c.GetCurPos(1.2f);  // extrapolates along the last segment
    EXPECT_GT(beyond.x, 2);
    // An index is divided by the number of samples, not of segments: 2 / 5 = 0.4.
    EXPECT_FLOAT_EQ(c.GetMovePosValue(2), 0.4f);
    EXPECT_NEAR(c.movePosMax, 1333.33f, 0.01f);  // 1920 / (1080 / 750)

    auto& line = Curve({{0, 0, 0}, {4, 0, 0}}, 4);
    for (size_t i = 0; i < 5; ++i) Near(line.linePointList[i], {float(i), 0, 0});
    Near(line.GetCurPos(0.5f), {2, 0, 0});
    auto mesh = line.BuildLineMesh(0.5f);
    // Two vertices for each of the five samples, and six indices (two triangles) for each of the
    // four segments. The width of 0.5 puts the edges 0.25 to either side of the line.
    EXPECT_EQ(mesh.vertices.size(), 10u);
    EXPECT_EQ(mesh.indices.size(), 24u);
    Near(mesh.vertices[0], {0, 0.25f, 0});
    Near(mesh.vertices[1], {0, -0.25f, 0});
    // rebuilt into storage that held another ribbon: the same as built fresh; no ribbon empties it
    DrawBesselCurve::LineMesh reused;
    // Fills the storage with a wider ribbon from another curve first, so anything left over would
    // show in the comparison.
    c.BuildLineMesh(3.0f, reused);
    line.BuildLineMesh(0.5f, reused);
    EXPECT_EQ(reused.vertices, mesh.vertices);
    EXPECT_EQ(reused.indices, mesh.indices);
    line.BuildLineMesh(0, reused);
    EXPECT_TRUE(reused.vertices.empty() && reused.indices.empty());
}

TEST_F(Bezier, ControlPointsComeFromTheChildrenWhenNoneAreAuthored) {
    auto& go = GameObject::Create("Curve");
    go.SetActive(false);
    // The same three positions as the control points of the first test, (0,0), (1,2) and (2,0), so
    // the middle sample is again (1,1). The children must exist before activation, when the curve
    // reads them.
    for (float x : {0.0f, 1.0f, 2.0f}) GameObject::Create("p", &go).transform().SetPosition({x, x == 1 ? 2.0f : 0.0f, 0});
    auto& c = go.AddComponent<DrawBesselCurve>();
    c.pointCount = 4;
    go.SetActive(true);
    ASSERT_EQ(c.pointTransList.size(), 3u);
    Near(c.linePointList[2], {1, 1, 0});
    // One point now faces three existing children, so the first child is reused and moved.
    c.pointTransList = {{9, 9, 9}};
    c.InitPointGo();  // moves the children onto the points, names them, adds what is missing
    EXPECT_EQ(go.Child(0).Name(), "Pos_0");
    EXPECT_EQ(go.Child(0).transform().position(), V3(9, 9, 9));
}

TEST_F(Bezier, SliderStepsRollLinkedObjectsAndStopAtTheLimits) {
    auto& roller = GameObject::Create("Roller");
    auto& mover = GameObject::Create("Mover");
    auto& c = Curve({{0, 0, 0}, {1, 2, 0}, {2, 0, 0}}, 4, [&](DrawBesselCurve& c) {
        c.isOpenSlider = true;
        c.originPosValue = 0.5f;
        c.limitMoveScope = {0, 0.65f};
        c.linkTransPosXList = {&roller};
        c.moveObject = &mover;
        c.movePosMini = 5;
    });
    // Set after creation, which computes its own value from the screen. With 1000, a drag of 100
    // pixels changes the value by 0.1.
    c.movePosMax = 1000;
    Near(mover.transform().position(), c.GetCurPos(0.5f));  // placed at creation
    pointer = {true, false, {0, 500}};
    Step();  // the press starts the drag
    EXPECT_TRUE(c.isClickDown);
    pointer.position.y = 600;  // 100 pixels up
    Step();
    EXPECT_NEAR(c.movePosValue, 0.6f, 1e-5f);
    // The 100-pixel step rolls the linked object by 40 degrees.
    EXPECT_NEAR(glm::degrees(glm::angle(roller.transform().localRotation())), 40, 1e-3f);
    Near(mover.transform().position(), c.GetCurPos(0.6f));
    // 3 pixels is below the minimum of 5, so the value stays at 0.6 and the drag is still measured
    // from 600. At 606 the distance is 6 and adds 0.006; were the start moved on each frame, slow
    // drags would never count.
    pointer.position.y = 603;
    Step();
    pointer.position.y = 606;  // two 3-pixel moves: one 6-pixel step
    Step();
    EXPECT_NEAR(c.movePosValue, 0.606f, 1e-5f);
    // The remaining 94 pixels would give 0.606 + 0.094 = 0.7, which is cut to the limit of 0.65.
    pointer.position.y = 700;  // past the upper limit: stops there, rolls nothing
    glm::quat before = roller.transform().localRotation();
    Step();
    EXPECT_FLOAT_EQ(c.movePosValue, 0.65f);
    EXPECT_EQ(roller.transform().localRotation(), before);
    pointer = {false, true, {0, 700}};
    Step();
    EXPECT_FALSE(c.isClickDown);
}

TEST_F(Bezier, TheSliderReadsTheEnginesPrimaryPointer) {
    // Puts the engine's own source back in place of the scripted one; the teardown restoring it
    // again changes nothing.
    DrawBesselCurve::PointerSource() = _source;
    UISystem::Install();
    auto& c = Curve({{0, 0, 0}, {0, 10, 0}}, 10, [](DrawBesselCurve& c) {
        c.isOpenSlider = true;
        c.originPosValue = 0.5f;
    });
    c.movePosMax = 1000;
    PointerInput::Down({10, 100});
    Step();
    EXPECT_TRUE(PointerInput::IsPressed(0));
    EXPECT_TRUE(c.isClickDown);
    PointerInput::Move({10, 50});  // 50 pixels down
    Step();
    // 50 pixels of a range of 1000 make 0.05, and moving down lowers the value from 0.5.
    EXPECT_NEAR(c.movePosValue, 0.45f, 1e-5f);
    PointerInput::Up({10, 50});
    Step();
    EXPECT_FALSE(PointerInput::IsPressed(0));
    EXPECT_FALSE(c.isClickDown);  // released this frame
    // Pointer state is global, so it is cleared before the next test can see it.
    PointerInput::Clear();
    UISystem::Uninstall();
}

TEST_F(Bezier, AutoPlayStepsThroughTheSamplesDroppingTheTimePastEachDwell) {
    auto& mover = GameObject::Create("Mover");
    std::vector<std::pair<float, float>> notes;
    auto& c = Curve({{0, 0, 0}, {1, 2, 0}, {2, 0, 0}}, 4, [&](DrawBesselCurve& c) {
        c.isAutoPlay = true;
        c.timeTwoPoint = 0.5f;
        c.moveObject = &mover;
    });
    c.NotifyModifyPosValue.Add([&](float a, float b) { notes.push_back({a, b}); });
    std::vector<int> visited;
    for (int frame = 0; frame < 12; ++frame) {
        // Twelve frames make 3.6 seconds. Dropping the excess gives one step every two frames, six
        // in all; carrying it over would give seven.
        Step(0.3);  // 0.3, then 0.6: a step (the 0.1 past the dwell is dropped), 0.3, 0.6, ...
        if (frame % 2 == 0) continue;
        // Finds the sample the mover stands on by position. The first step places it on sample 0,
        // and after sample 4 it wraps to 0 again.
        for (int i = 0; i < 5; ++i)
            if (glm::distance(mover.transform().localPosition(), c.linePointList[size_t(i)]) < 1e-5f) visited.push_back(i);
    }
    EXPECT_EQ(visited, (std::vector<int>{0, 1, 2, 3, 4, 0}));
    ASSERT_EQ(notes.size(), 6u);
    EXPECT_FLOAT_EQ(notes[0].first, 0.2f);   // value now 0, next 0.2
    EXPECT_FLOAT_EQ(notes[4].second, 0.2f);  // after the wrap: minus GetMovePosValue(-1)
}

TEST_F(Bezier, MoversStandAtTheirSlotShiftedByTheCurveWithTheirOffsetOnce) {
    auto& c = Curve({{0, 0, 0}, {0, 10, 0}}, 10, [](DrawBesselCurve& c) { c.originPosValue = 0; });
    auto& go = GameObject::Create("Card");
    go.transform().SetPosition({3, 0, 0});
    // Inactive while the fields are set, so the mover already knows its curve when it starts up
    // and subscribes.
    go.SetActive(false);
    auto& m = go.AddComponent<BesselMoveObject>();
    m.besselScripts = &c;
    m.movePosValue = 0.6f;
    m.offsetPos = {1, 0.5f, 0};
    go.SetActive(true);
    c.movePosValue = 0.2f;
    Step();  // curve-update: tells the listeners
    // The slot is 0.6 - 0.2 = 0.4, which is y = 4 on a line of length 10, plus the offset of 0.5.
    Near(go.transform().position(), {4, 4.5f, 0});  // slot 0.4 on the line, x = 3 + 1
    c.movePosValue = 0.3f;
    Step();
    // The slot is now 0.3, so y is 3 + 0.5; an offset added again each time would show as x = 5.
    Near(go.transform().position(), {4, 3.5f, 0});  // the offset is not added again
    c.movePosValue = 0.7f;
    Step();
    Near(go.transform().position(), {4, 3.5f, 0});  // -0.1 is off the curve: stays
    DestroyImmediate(&go);
    c.movePosValue = 0.1f;
    Step();  // unsubscribed: nothing reaches the destroyed card
}

TEST_F(Bezier, AListenerThatDestroysTheCurveOrAnotherMover) {
    auto& c = Curve({{0, 0, 0}, {0, 10, 0}}, 10);
    // These references turn false once their object is destroyed, so the test can ask about it
    // without touching a dead pointer.
    Ref<DrawBesselCurve> curveRef(&c);
    auto& a = GameObject::Create("A");
    auto& b = GameObject::Create("B");
    Ref<GameObject> bRef(&b);
    for (auto* go : {&a, &b}) {
        go->SetActive(false);
        auto& m = go->AddComponent<BesselMoveObject>();
        m.besselScripts = &c;
        go->SetActive(true);
    }
    int calls = 0;
    // Added after both movers have subscribed. The first notification removes one of them while
    // the listeners are being called; the second destroys the curve that is doing the calling.
    c.NotifyModifyPosValue.Add([&](float, float) {
        if (++calls == 1) DestroyImmediate(bRef.Get());
        else DestroyImmediate(&curveRef->gameObject());
    });
    c.movePosValue = 0.5f;
    Step();
    EXPECT_FALSE(bRef);
    c.movePosValue = 0.6f;
    Step();
    EXPECT_FALSE(curveRef);
    // One more frame with the curve gone and the first mover still there.
    Step();
}

TEST_F(Bezier, DegenerateDataGivesNoCurveOrAnEvenSpreadNeverNaN) {
    KeloTest::LogCapture log;
    auto& none = Curve({}, 4);
    EXPECT_TRUE(none.linePointList.empty());
    EXPECT_FALSE(none.isCurveUpdate);
    // Without samples, a position lookup gives the origin and a value lookup gives 0, each logging
    // a message instead of reading an empty list.
    EXPECT_EQ(none.GetCurPos(0.5f), V3(0, 0, 0));
    EXPECT_EQ(none.GetMovePosValue(3), 0);
    EXPECT_TRUE(log.Contains("获取当前的值数量为空"));
    EXPECT_TRUE(log.Contains("linePointList Count is zero"));
    EXPECT_TRUE(log.Contains("[DrawBesselCurve] 'Curve': 0 control points, at least 2 are needed: no curve"));
    none.InitPointGo();
    EXPECT_TRUE(log.Contains("当前点数据数量为0，无法生成子物体数据，请先自己摆放子物体"));

    auto& zero = Curve({{0, 0, 0}, {1, 0, 0}}, 0);
    EXPECT_TRUE(zero.linePointList.empty());
    EXPECT_TRUE(log.Contains("[DrawBesselCurve] 'Curve': pointCount 0 is below 1: no curve"));

    // Three equal points give a total length of zero, and dividing by that would give NaN. The
    // shares fall back to index / 4, so sample 1 gets 0.25.
    auto& same = Curve({{2, 2, 2}, {2, 2, 2}, {2, 2, 2}}, 4);
    EXPECT_TRUE(log.Contains("[DrawBesselCurve] 'Curve': the curve has no length: its sample points are spread evenly"));
    ASSERT_EQ(same.percentPointList.size(), 5u);
    EXPECT_FLOAT_EQ(same.percentPointList[1], 0.25f);
    EXPECT_EQ(same.GetCurPos(0.5f), V3(2, 2, 2));
    // A NaN value must still give a point on the curve.
    EXPECT_EQ(same.GetCurPos(std::nanf("")), V3(2, 2, 2));

    // Asks for 1048576 segments; the count is cut to the maximum, which bounds the memory, and the
    // samples are one more than that.
    auto& huge = Curve({{0, 0, 0}, {1, 0, 0}}, 1 << 20);
    EXPECT_EQ(huge.linePointList.size(), size_t(DrawBesselCurve::kMaxPointCount) + 1);

    auto& still = Curve({{0, 0, 0}, {1, 0, 0}}, 4, [](DrawBesselCurve& c) {
        c.isOpenSlider = true;
        // A scope of zero leaves a drag range of zero, so turning pixels into a value would divide
        // by zero.
        c.moveScreenScope = 0;
        c.originPosValue = 0.5f;
    });
    pointer = {true, false, {0, 100}};
    Step();
    pointer.position.y = 300;
    Step();
    Step();
    EXPECT_EQ(still.movePosValue, 0.5f);
    // Several frames were stepped with the pointer held, yet the message appears once and not on
    // each frame.
    EXPECT_EQ(log.Count("[DrawBesselCurve] 'Curve': no drag range (movePosMax 0.000000): the slider does not move"), 1u);
}

TEST_F(Bezier, TheMaterialOffsetGoesIntoAPrivateCopy) {
    Material shared("Scroll", "Kelo/Scroll");
    shared.SetFloat("_Speed", 3);
    // The material is handed over before the curve starts, so the initial offset of 0.25 is
    // already in the copy.
    auto& c = Curve({{0, 0, 0}, {0, 10, 0}}, 10, [&](DrawBesselCurve& c) {
        c.SetMeshMoveUV(&shared);
        c.originPosValue = 0.25f;
    });
    ASSERT_TRUE(c.meshMoveUV());
    EXPECT_FLOAT_EQ(c.meshMoveUV()->GetFloat("_YOffset"), 0.25f);
    EXPECT_FLOAT_EQ(c.meshMoveUV()->GetFloat("_Speed"), 3);
    // The source material does not even gain the property, so other users of it do not scroll
    // along; the copy still carries over its speed of 3.
    EXPECT_FALSE(shared.HasProperty("_YOffset"));
    c.movePosValue = 0.5f;
    Step();
    EXPECT_FLOAT_EQ(c.meshMoveUV()->GetFloat("_YOffset"), 0.5f);
}

}  // namespace
