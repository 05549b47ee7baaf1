// Tweens stepped by the player loop over ManualClock time: values along the way, delays, loops,
// scaled and unscaled time, pause, kill and complete, paths, rotations, fades and typed text.
#include <gtest/gtest.h>

#include <cmath>

#include "platform/engine/GameObject.h"
#include "platform/engine/Time.h"
#include "platform/engine/Transform.h"
#include "platform/tween/Shortcuts.h"
#include "platform/ui/Image.h"
#include "tests/tween/TweenFixture.h"

using namespace Engine;
using namespace Engine::Tweening;
using KeloTest::TweenTest;

namespace {

// Starts tweens on scene objects and plain variables, moves the clock by known amounts with Step
// or Frames, and compares what the tween wrote with a value worked out by hand. The usual path is
// create, configure through the chained setters, step, read back. Mostly linear easing keeps the
// sums simple: 0.25 s of a 1 s move to 10 gives 2.5. Loop and typed-text cases sit in tables
// walked by one test body; curve shapes and typed text are checked by direct calls, without the
// clock.
class TweenRun : public TweenTest {
protected:
    Transform& Object(const char* name = "Mover") { return GameObject::Create(name).transform(); }
};

TEST_F(TweenRun, LocalMoveFollowsItsEaseAndEndsOnTheEndValue) {
    auto& t = Object();
    int completes = 0;
    auto tw = DOLocalMove(t, {10, 0, 0}, 1);
    tw->SetEase(Ease::InQuad).OnComplete([&] { ++completes; });
    // InQuad squares the elapsed fraction: 0.25 s gives 0.0625, 0.5 s gives 0.25. The fifth entry
    // is a step past the end, where the value must hold and OnComplete must not run again.
    const float expected[] = {0.0625f * 10, 0.25f * 10, 0.5625f * 10, 10, 10};
    for (float x : expected) {
        Step(0.25);
        EXPECT_NEAR(t.localPosition().x, x, 1e-4f);
    }
    EXPECT_EQ(completes, 1);
    EXPECT_FALSE(tw->IsActive());  // killed when complete
    EXPECT_EQ(Tweens::TotalActiveTweens(), 0u);
}

TEST_F(TweenRun, WorldMoveUnderAMovedParentAndScaleAndAnchoredPosition) {
    auto& parent = Object("Parent");
    parent.SetLocalPosition({100, 0, 0});
    auto& child = GameObject::Create("Child", &parent.gameObject()).transform();
    DOMove(child, {110, 20, 0}, 2)->SetEase(Ease::Linear);
    // The parent grows while the child moves, so the child's local goal changes under it. A local
    // goal of (10, 20) fixed at scale 1 would land at x = 130 once the scale is 3; reaching 110
    // needs a conversion with the current scale.
    DOScale(parent, {3, 3, 3}, 1)->SetEase(Ease::Linear);
    Step(0.5);
    EXPECT_NEAR(parent.localScale().x, 2, 1e-4f);
    Step(0.5);
    EXPECT_NEAR(parent.localScale().x, 3, 1e-4f);
    Step(1.0);
    EXPECT_NEAR(child.position().x, 110, 1e-3f);
    EXPECT_NEAR(child.position().y, 20, 1e-3f);

    auto& ui = GameObject::Create("Panel");
    auto& rt = ui.AddComponent<RectTransform>();
    DOAnchorPos(rt, {40, -8}, 1)->SetEase(Ease::Linear);
    Step(0.25);
    EXPECT_NEAR(rt.anchoredPosition().x, 10, 1e-4f);
    EXPECT_NEAR(rt.anchoredPosition().y, -2, 1e-4f);
}

TEST_F(TweenRun, DelayWaitsAndStartValuesAreReadWhenItEnds) {
    auto& t = Object();
    std::vector<std::string> seen;
    auto tw = DOLocalMove(t, {10, 0, 0}, 1);
    tw->SetEase(Ease::Linear).SetDelay(0.5f).OnStart([&] { seen.push_back("start"); });
    Step(0.25);
    EXPECT_EQ(t.localPosition().x, 0);
    t.SetLocalPosition({4, 0, 0});  // moved while the tween waits: the tween starts from here
    // The delay is used up exactly here, so OnStart fires and the value is still the start, 4.
    // Half of the move then gives 4 + 6 / 2 = 7; a start read at creation would give 5.
    Step(0.25);
    EXPECT_EQ(seen, std::vector<std::string>{"start"});
    EXPECT_NEAR(t.localPosition().x, 4, 1e-4f);
    Step(0.5);
    EXPECT_NEAR(t.localPosition().x, 7, 1e-4f);
    Step(0.5);
    EXPECT_NEAR(t.localPosition().x, 10, 1e-4f);
}

struct LoopCase {
    LoopType type;
    float xs[6];  // after each 0.5 s step of a 1 s move 0 -> 10, three loops (a new loop starts on its start)
};
// An inner loop boundary belongs to the next loop: at 1 s Restart already shows 0, while Yoyo
// shows 10 because its second loop begins at the far end. Incremental adds the whole move to the
// start of each further loop. The last boundary has no next loop, so Restart ends on 10.
const LoopCase kLoops[] = {
    {LoopType::Restart, {5, 0, 5, 0, 5, 10}},
    {LoopType::Yoyo, {5, 10, 5, 0, 5, 10}},
    {LoopType::Incremental, {5, 10, 15, 20, 25, 30}},
};

TEST_F(TweenRun, LoopsRestartYoyoAndIncrement) {
    for (const auto& c : kLoops) {
        SCOPED_TRACE(int(c.type));
        auto& t = Object();
        int steps = 0, completes = 0;
        DOLocalMove(t, {10, 0, 0}, 1)
            ->SetEase(Ease::Linear)
            .SetLoops(3, c.type)
            .OnStepComplete([&] { ++steps; })
            .OnComplete([&] { ++completes; });
        for (int i = 0; i < 6; ++i) {
            Step(0.5);
            EXPECT_NEAR(t.localPosition().x, c.xs[i], 1e-4f) << i;
        }
        EXPECT_EQ(steps, 3);
        EXPECT_EQ(completes, 1);
        DestroyImmediate(&t.gameObject());
    }
}

TEST_F(TweenRun, InfiniteLoopsRunUntilKilledAndCompleteDoesNothing) {
    auto& t = Object();
    auto tw = DOLocalMove(t, {1, 0, 0}, 0.1f);
    tw->SetLoops(-1, LoopType::Yoyo);
    Frames(100);
    EXPECT_TRUE(tw->IsPlaying());
    // With endless loops there is no end to jump to, so this call leaves the tween playing; Kill
    // is what stops it.
    tw->Complete();
    EXPECT_TRUE(tw->IsPlaying());
    EXPECT_GE(tw->CompletedLoops(), 16);
    tw->Kill();
    EXPECT_FALSE(tw->IsActive());
}

TEST_F(TweenRun, ScaledAndUnscaledTime) {
    auto& scaled = Object("Scaled");
    auto& unscaled = Object("Unscaled");
    DOLocalMove(scaled, {10, 0, 0}, 1)->SetEase(Ease::Linear);
    DOLocalMove(unscaled, {10, 0, 0}, 1)->SetEase(Ease::Linear).SetUpdate(true);
    Time::SetTimeScale(0);
    Step(0.25);
    EXPECT_EQ(scaled.localPosition().x, 0);
    EXPECT_NEAR(unscaled.localPosition().x, 2.5f, 1e-4f);
    Time::SetTimeScale(2);
    Step(0.25);
    EXPECT_NEAR(scaled.localPosition().x, 5, 1e-4f);
    EXPECT_NEAR(unscaled.localPosition().x, 5, 1e-4f);
    Tweens::Settings().timeScale = 0.5f;  // the tween layer's own scale multiplies both
    // Scaled time adds 0.2 * 2 * 0.5 = 0.2 s, from 5 to 7; unscaled time adds 0.2 * 0.5 = 0.1 s,
    // from 5 to 6.
    Step(0.2);
    EXPECT_NEAR(scaled.localPosition().x, 7, 1e-4f);
    EXPECT_NEAR(unscaled.localPosition().x, 6, 1e-4f);
    Time::SetTimeScale(1);
}

TEST_F(TweenRun, PausePlayKillAndComplete) {
    auto& a = Object("A");
    auto& b = Object("B");
    auto& c = Object("C");
    int aCompletes = 0, bKills = 0;
    auto ta = DOLocalMove(a, {10, 0, 0}, 1);
    ta->SetEase(Ease::Linear).OnComplete([&] { ++aCompletes; });
    auto tb = DOLocalMove(b, {10, 0, 0}, 1);
    tb->SetEase(Ease::Linear).OnKill([&] { ++bKills; });
    auto tc = DOLocalMove(c, {10, 0, 0}, 1);
    tc->SetEase(Ease::Linear);
    Step(0.25);
    ta->Pause();
    Step(0.25);
    EXPECT_NEAR(a.localPosition().x, 2.5f, 1e-4f);
    EXPECT_EQ(Tweens::TotalPlayingTweens(), 2u);
    ta->Play();
    Step(0.25);
    // The paused quarter second is not made up: 0.5 s have counted for this tween, against 0.75 s
    // for the other two.
    EXPECT_NEAR(a.localPosition().x, 5, 1e-4f);

    ta->Kill(true);  // jumps to the end first
    EXPECT_NEAR(a.localPosition().x, 10, 1e-4f);
    EXPECT_EQ(aCompletes, 1);
    tb->Kill();  // stays where it is
    EXPECT_NEAR(b.localPosition().x, 7.5f, 1e-4f);
    EXPECT_EQ(bKills, 1);
    EXPECT_EQ(Tweens::Kill(&c.gameObject()), 0);  // bound to the transform, not the object
    EXPECT_EQ(Tweens::Kill(&c), 1);
    Step(0.25);
    EXPECT_NEAR(b.localPosition().x, 7.5f, 1e-4f);
    EXPECT_NEAR(c.localPosition().x, 7.5f, 1e-4f);
    EXPECT_EQ(Tweens::TotalActiveTweens(), 0u);
}

TEST_F(TweenRun, RestartAndGotoWithoutAutoKill) {
    auto& t = Object();
    auto tw = DOLocalMove(t, {10, 0, 0}, 1);
    // Without auto-kill a finished tween stays active, which is what lets Restart and Goto use it
    // again.
    tw->SetEase(Ease::Linear).SetAutoKill(false);
    Frames(2, 0.6);
    EXPECT_TRUE(tw->IsActive());
    EXPECT_TRUE(tw->IsComplete());
    tw->Restart();
    EXPECT_NEAR(t.localPosition().x, 0, 1e-4f);
    Step(0.5);
    EXPECT_NEAR(t.localPosition().x, 5, 1e-4f);
    tw->Goto(0.2f);
    EXPECT_NEAR(t.localPosition().x, 2, 1e-4f);
    Step(0.5);
    EXPECT_NEAR(t.localPosition().x, 2, 1e-4f);  // Goto without play pauses
}

TEST_F(TweenRun, PathsWalkTheirWaypointsAtEvenSpeed) {
    auto& t = Object();
    // The object's own position opens the path: 10 along x, then 10 along y. That is 20 units in 2
    // s, so 5 per half second, with the corner at 1 s.
    DOLocalPath(t, {{10, 0, 0}, {10, 10, 0}}, 2)->SetEase(Ease::Linear);
    const Vector3 expected[] = {{5, 0, 0}, {10, 0, 0}, {10, 5, 0}, {10, 10, 0}};
    for (const auto& p : expected) {
        Step(0.5);
        EXPECT_NEAR(glm::distance(t.localPosition(), p), 0, 1e-3f) << p.x << "," << p.y;
    }

    PathShape curve({{0, 0, 0}, {5, 5, 0}, {10, 0, 0}}, PathType::CatmullRom, 10);
    // Two segments of 10 pieces share their middle point: 2 * 10 + 1 = 21 samples, with the second
    // waypoint at index 10.
    EXPECT_EQ(curve.Samples().size(), 21u);
    EXPECT_NEAR(glm::distance(curve.Samples()[10], Vector3(5, 5, 0)), 0, 1e-5f);  // through its waypoints
    EXPECT_EQ(curve.PointAt(1), Vector3(10, 0, 0));
    EXPECT_NEAR(curve.PointAt(0.5f).x, 5, 1e-3f);  // symmetric: half the length is the middle
    EXPECT_GT(curve.Length(), 2 * std::sqrt(50.0f));

    // Coinciding waypoints give a total length of 0, which must not become a divisor when a point
    // is looked up by its share of the length.
    PathShape still({{1, 1, 1}, {1, 1, 1}}, PathType::CatmullRom, 10);
    EXPECT_EQ(still.PointAt(0.5f), Vector3(1, 1, 1));  // no length: rests, never NaN
    PathShape none({}, PathType::Linear, 0);
    EXPECT_EQ(none.PointAt(0.5f), Vector3(0, 0, 0));
}

TEST_F(TweenRun, RotationsTakeTheShortWayUnlessAskedNotTo) {
    auto& a = Object("A");
    auto& b = Object("B");
    a.SetLocalEulerAngles({0, 0, 350});
    // The short way from 350 to 10 is 20 degrees up, so half way is 360, which may read as 0 or
    // just under 360; the check accepts both.
    DOLocalRotate(a, {0, 0, 10}, 1)->SetEase(Ease::Linear);
    // FastBeyond360 turns through the full 270 degrees, with 135 half way. The short way would be
    // 90 degrees down, with 315 in the middle.
    DOLocalRotate(b, {0, 0, 270}, 1, RotateMode::FastBeyond360)->SetEase(Ease::Linear);
    Step(0.5);
    float za = std::fmod(a.localEulerAngles().z + 360.0f, 360.0f);
    EXPECT_TRUE(za < 0.01f || za > 359.99f) << za;  // through 360, not back through 180
    EXPECT_NEAR(b.localEulerAngles().z, 135, 1e-2f);
    Step(0.5);
    EXPECT_NEAR(std::fmod(a.localEulerAngles().z + 360.0f, 360.0f), 10, 1e-2f);
}

TEST_F(TweenRun, FadesColoursMaterialFloatsAndValues) {
    auto& go = GameObject::Create("Img");
    go.AddComponent<RectTransform>();
    auto& img = go.AddComponent<Image>();
    img.SetColor({1, 0, 0, 1});
    DOFade(img, 0, 1)->SetEase(Ease::Linear);
    Material mat("m", "Kelo/Blur");
    mat.SetFloat("_Blur", 2);
    DOFloat(mat, 4, "_Blur", 1)->SetEase(Ease::Linear);
    float value = 0;
    // The getter supplies the start value and the setter receives the new ones. Both lambdas hold
    // the variable by reference, so it has to be alive while steps run.
    Tweens::To<float>([&] { return value; }, [&](const float& v) { value = v; }, 100.0f, 1)->SetEase(Ease::Linear);
    Color c{0, 0, 0, 0};
    Tweens::To<Color>([&] { return c; }, [&](const Color& v) { c = v; }, Color(1, 1, 1, 1), 1)->SetEase(Ease::Linear);
    Step(0.25);
    EXPECT_NEAR(img.color().a, 0.75f, 1e-4f);
    EXPECT_EQ(img.color().r, 1);  // the fade leaves the colour alone
    EXPECT_NEAR(mat.GetFloat("_Blur"), 2.5f, 1e-4f);
    EXPECT_NEAR(value, 25, 1e-3f);
    EXPECT_NEAR(c.g, 0.25f, 1e-4f);
}

struct TypeCase {
    const char* from;
    const char* to;
    float f;
    const char* shown;
};
// The typed count is the share times the visible length of the end text: 0.4 of 5 letters is 2.
// For 0.34 of 3 it is 1.02, so one letter shows, followed by the former text from its second
// character on.
const TypeCase kTypeCases[] = {
    {"", "Hello", 0, ""},
    {"", "Hello", 0.4f, "He"},
    {"", "Hello", 1, "Hello"},
    {"", "<b>Hi</b> there", 0.25f, "<b>Hi</b>"},  // 2 of 8 visible; the closing tag follows at once
    {"", "<color=#ff0000>ab</color>cd", 0.5f, "<color=#ff0000>ab</color>"},
    {"xxxxxx", "abc", 0.34f, "axxxxx"},                 // the former text shows past the typed part
    {"xxxxxx", "abc", 1, "abc"},                        // until the end text is typed whole
    {"", "日本語です", 0.6f, "日本語"},                     // characters, not bytes
    {"", "a < b", 1, "a < b"},                          // a lone '<' is a character
};

TEST_F(TweenRun, TypedTextKeepsTagsWholeAndCountsCharacters) {
    for (const auto& c : kTypeCases) {
        SCOPED_TRACE(std::string(c.to) + " at " + std::to_string(c.f));
        EXPECT_EQ(TypeText(c.from, c.to, c.f), c.shown);
    }
    // Read as plain characters the text has 9, and half of that, 4.5, comes out as 5. With tags
    // read, 1 of 2 visible characters is typed, and the closing tag waits for the second.
    EXPECT_EQ(TypeText("", "<b>Hi</b>", 0.5f, false), "<b>Hi");  // a plain label types tags as characters
    EXPECT_EQ(TypeText("", "<b>Hi</b>", 0.5f, true), "<b>H");
}

}  // namespace
