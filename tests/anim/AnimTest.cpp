// Clips with events and property curves played by the animator over ManualClock time, receivers
// that destroy things or restart clips from inside an event, and the frame-based character
// graphic: frames, loops, one-shots, flips and tint.
#include <gtest/gtest.h>

#include <functional>

#include "platform/anim/Animator.h"
#include "platform/anim/SkeletonGraphic.h"
#include "platform/engine/GameObject.h"
#include "platform/engine/Time.h"
#include "platform/engine/Transform.h"
#include "tests/support/EngineFixture.h"
#include "tests/support/LogCapture.h"

using namespace Engine;
using Strings = std::vector<std::string>;

namespace {

// Handles "Event" and "Other": records them, then runs `hook`.
class Receiver final : public Behaviour, public AnimationEventReceiver, public AnimatedProperties {
public:
    // Must be set before the first event arrives; ReceiverOn does it.
    Strings* log = nullptr;
    std::function<void(const AnimationEvent&)> hook;
    // Starts outside the 0 to 1 range of the test curve, so a value that was never animated stands
    // out.
    float alpha = -1;
    bool OnAnimationEvent(const AnimationEvent& e) override {
        // False tells the animator that this receiver did not handle the event.
        if (e.functionName != "Event" && e.functionName != "Other") return false;
        // Recorded before the hook runs, so the log shows the event ahead of whatever the hook
        // causes.
        log->push_back(Name() + ":" + e.functionName + "(" + e.stringParameter + ")");
        if (hook) hook(e);
        return true;
    }
    bool SetAnimatedFloat(std::string_view property, float value) override {
        if (property != "alpha") return false;
        alpha = value;
        return true;
    }
};

// The events are added out of time order on purpose: the tests expect start, half, end, which
// shows that the clip or the animator sorts them. The length must be at least 1, or the "end"
// event would lie outside the clip and be refused; exactly 1 is accepted.
std::shared_ptr<AnimationClip> Clip(const char* name, float length, bool loop) {
    auto c = std::make_shared<AnimationClip>();
    c->name = name;
    c->length = length;
    c->loop = loop;
    EXPECT_TRUE(c->AddEvent({0.5f, "Event", "half"}));
    EXPECT_TRUE(c->AddEvent({0.0f, "Event", "start"}));
    EXPECT_TRUE(c->AddEvent({1.0f, "Other", "end"}));
    return c;
}

class Anim : public KeloTest::EngineTest {
protected:
    Receiver& ReceiverOn(GameObject& go, const char* name) {
        auto& r = go.AddComponent<Receiver>();
        r.SetName(name);
        r.log = &log;
        return r;
    }
    // Shared by the receivers of a test, so it also shows the order between them.
    Strings log;
};

TEST_F(Anim, EventsReachTheReceiversInTimeOrderAndLoopsPassThemAgain) {
    auto& go = GameObject::Create("Hero");
    ReceiverOn(go, "r");
    auto& animator = go.AddComponent<Animator>();
    animator.AddClip(Clip("walk", 1, true));
    animator.AddClip(Clip("jump", 1, false));
    ASSERT_TRUE(animator.Play("walk"));
    // A failed Play must leave the running clip alone, which the next line checks.
    EXPECT_FALSE(animator.Play("fly"));
    EXPECT_EQ(animator.currentClip(), "walk");
    struct StepCase {
        double dt;
        Strings events;
    };
    // The steps are exact binary fractions, so the times land on 0.5 without rounding. The last
    // one runs from 0.25 to 2.25 in clip time, crossing the loop's end twice, and must deliver
    // both rounds in order.
    const StepCase steps[] = {
        {0.25, {"r:Event(start)"}},
        {0.25, {"r:Event(half)"}},
        {0.25, {}},
        {0.5, {"r:Other(end)", "r:Event(start)"}},  // over the loop's end: its end, then the next start
        {2.0, {"r:Event(half)", "r:Other(end)", "r:Event(start)", "r:Event(half)", "r:Other(end)", "r:Event(start)"}},
    };
    for (const auto& s : steps) {
        // Cleared per step, so each expectation covers the events of that step alone.
        log.clear();
        animator.Step(float(s.dt));
        EXPECT_EQ(log, s.events) << "after " << animator.time();
    }
    // Starting at 0.4 skips the event at 0. The step of 5 runs far past the end, yet the time must
    // stop at the clip's length.
    ASSERT_TRUE(animator.Play("jump", 0.4f));
    log.clear();
    animator.Step(5);
    EXPECT_EQ(log, (Strings{"r:Event(half)", "r:Other(end)"}));
    EXPECT_FALSE(animator.isPlaying());  // a one-shot stops at its end
    EXPECT_EQ(animator.time(), 1);
}

TEST_F(Anim, TheFrameDrivesTheAnimatorByScaledOrUnscaledTime) {
    auto& go = GameObject::Create("Hero");
    auto& r = ReceiverOn(go, "r");
    auto clip = Clip("fade", 2, false);
    // Alpha rises from 0 to 1 over 2 s, so it equals half the clip time.
    ASSERT_TRUE(clip->AddBinding({"", "alpha", {{{0, 0}, {2, 1}}}}));
    auto& animator = go.AddComponent<Animator>();
    animator.AddClip(clip);
    animator.Play("fade");
    Step(0.1);
    // At scale 0 the second frame must not move the clip: alpha is still 0.05, the value for 0.1
    // s.
    Time::SetTimeScale(0);
    Step(0.1);
    EXPECT_NEAR(r.alpha, 0.05f, 1e-5f);
    // Unscaled time ignores the zero scale, so this frame brings the clip to 0.2 s and alpha to
    // 0.1.
    animator.useUnscaledTime = true;
    Step(0.1);
    EXPECT_NEAR(r.alpha, 0.1f, 1e-5f);
    // The time scale is static state, so it is put back for the tests that follow.
    Time::SetTimeScale(1);
}

TEST_F(Anim, AnEventWithoutReceiverIsReportedAndBadEventsAreRefused) {
    KeloTest::LogCapture capture;
    auto& go = GameObject::Create("Lonely");
    auto& animator = go.AddComponent<Animator>();
    animator.AddClip(Clip("walk", 1, false));
    animator.Play("walk");
    // The event at 0 is due in the first step, and no component on the object can take it.
    animator.Step(0.1f);
    EXPECT_TRUE(capture.Contains("[Animator] event 'Event' of clip 'walk' on 'Lonely' has no receiver"));

    AnimationClip c;
    c.name = "short";
    c.length = 1;
    EXPECT_EQ(c.AddEvent({2, "Late", ""}).Error(), "clip 'short': event 'Late' at 2.000000 s is outside the clip (0..1.000000 s)");
    // NaN compares false with both ends of the range, so a check written as "below 0 or above the
    // length" would let it through.
    EXPECT_FALSE(c.AddEvent({std::nanf(""), "Nan", ""}));
    // Filling up to the limit must succeed after the two refusals above, which shows that refused
    // events take no place. Events at the same time are allowed.
    for (size_t i = 0; i < AnimationClip::kMaxEvents; ++i) ASSERT_TRUE(c.AddEvent({0.5f, "E", ""}));
    EXPECT_EQ(c.AddEvent({0.5f, "E", ""}).Error(), "clip 'short' has 1024 events already");
}

// Each case acts once, from inside the first receiver's first event, while the second receiver and
// two later events are still waiting. Destroying the object or the animator, switching clips and
// stopping must cancel everything left of that step, including the same event for the second
// receiver. Destroying just the second receiver must leave the first one's events intact.
TEST_F(Anim, ReceiversThatDestroyOrRestartFromInsideAnEvent) {
    struct Case {
        const char* name;
        std::function<void(GameObject& go, Animator& a, Receiver& second)> act;
        Strings expected;
    };
    const Case cases[] = {
        {"destroys the animated object", [](GameObject& go, Animator&, Receiver&) { DestroyImmediate(&go); },
         {"first:Event(start)"}},
        {"destroys the animator", [](GameObject&, Animator& a, Receiver&) { DestroyImmediate(&a); },
         {"first:Event(start)"}},
        {"destroys the next receiver", [](GameObject&, Animator&, Receiver& s) { DestroyImmediate(&s); },
         {"first:Event(start)", "first:Event(half)", "first:Other(end)"}},
        {"plays another clip", [](GameObject&, Animator& a, Receiver&) { a.Play("other"); },
         {"first:Event(start)"}},
        {"stops", [](GameObject&, Animator& a, Receiver&) { a.Stop(); }, {"first:Event(start)"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        log.clear();
        auto& go = GameObject::Create("Hero");
        Ref<GameObject> goRef(&go);
        // Added before "second", and the expected logs rely on it being served first.
        auto& first = ReceiverOn(go, "first");
        auto& second = ReceiverOn(go, "second");
        auto& animator = go.AddComponent<Animator>();
        Ref<Animator> animRef(&animator);
        Ref<Receiver> secondRef(&second);
        animator.AddClip(Clip("walk", 1, false));
        // Has no events, so switching to it adds nothing to the log.
        auto other = std::make_shared<AnimationClip>();
        other->name = "other";
        animator.AddClip(other);
        bool done = false;
        // The hook runs for each event the first receiver gets. Without `done`, the case that
        // destroys the second receiver would act again on the half event and dereference a null
        // reference.
        first.hook = [&](const AnimationEvent&) {
            if (done) return;
            done = true;
            c.act(*goRef.Get(), *animRef.Get(), *secondRef.Get());
        };
        animator.Play("walk");
        animator.Step(2);  // every event due in one step
        EXPECT_EQ(log, c.expected);
        // The first case has already destroyed the object. In the others it must go now, since its
        // hook refers to variables of this loop round.
        if (goRef) DestroyImmediate(goRef.Get());
    }
}

class Skeleton : public KeloTest::EngineTest {
protected:
    SkeletonGraphic& Make() {
        auto& go = GameObject::Create("Role");
        auto& rt = go.AddComponent<RectTransform>();
        rt.SetSizeDelta({10, 20});
        auto& g = go.AddComponent<SkeletonGraphic>();
        auto data = std::make_shared<SkeletonData>();
        // 4 x 4 pixels of 4 bytes make the 64. The skeleton data gets a bare pointer, so the
        // fixture keeps the texture alive for the test.
        atlas = std::make_unique<Texture2D>("atlas", 4, 4, std::vector<uint8_t>(64, 255));
        data->atlas = atlas.get();
        EXPECT_TRUE(data->Add({"1", {{0, 0, 0.5f, 0.5f}, {0.5f, 0, 0.5f, 0.5f}}, 2}));           // idle: 2 frames, 1 s
        // Three frames at 10 per second last 0.3 s; the last one covers the whole atlas, which
        // makes its corners easy to recognise in the mesh.
        EXPECT_TRUE(data->Add({"2", {{0, 0.5f, 0.5f, 0.5f}, {0.5f, 0.5f, 0.5f, 0.5f}, {0, 0, 1, 1}}, 10}));
        EXPECT_FALSE(data->Add({"empty", {}, 10}));
        EXPECT_EQ(data->Add({"still", {{0, 0, 1, 1}}, 0}).Error(), "animation 'still' needs a positive frame rate");
        g.SetSkeletonData(data);
        return g;
    }
    std::unique_ptr<Texture2D> atlas;
};

TEST_F(Skeleton, NamedAnimationsLoopOrEndOnceAndTheMeshShowsTheFrame) {
    auto& g = Make();
    // No animation has been set yet, so there is no frame.
    EXPECT_EQ(g.currentFrame(), -1);
    EXPECT_FALSE(g.SetAnimation(0, "3", true));
    // Animation "1" exists, so it is the track number that is refused here.
    EXPECT_FALSE(g.SetAnimation(9, "1", true));
    ASSERT_TRUE(g.SetAnimation(0, "1", true));
    // The frame is read before each advance, at 0, 0.5, 1 and 1.5 s; at 2 frames per second the
    // loop wraps at 1 s.
    const int frames[] = {0, 1, 0, 1};
    for (int f : frames) {
        EXPECT_EQ(g.currentFrame(), f);
        g.Advance(0.5f);
    }
    int completes = 0;
    // Expecting track 1 also checks that the looping track 0 does not report an end.
    g.onComplete = [&](int track) {
        EXPECT_EQ(track, 1);
        ++completes;
    };
    ASSERT_TRUE(g.SetAnimation(1, "2", false));  // the higher track is drawn
    // 0.15 s at 10 frames per second is 1.5 frames, so frame 1 shows.
    g.Advance(0.15f);
    EXPECT_EQ(g.currentFrame(), 1);
    g.Advance(1);
    EXPECT_EQ(g.currentFrame(), 2);  // held on its last frame
    // More time after the end must not report completion a second time.
    g.Advance(1);
    EXPECT_EQ(completes, 1);
    EXPECT_TRUE(g.GetCurrent(1)->complete);
    g.SetColor({1, 0.5f, 0.5f, 0.8f});
    g.Rebuild();
    ASSERT_EQ(g.mesh().vertices.size(), 4u);
    // Cell rectangles count v from the top, so the bottom edge of the full cell is v = 1.
    EXPECT_EQ(g.mesh().vertices[0].uv, glm::vec2(0, 1));  // bottom-left of the whole-atlas cell
    EXPECT_EQ(g.mesh().vertices[0].color, Color(1, 0.5f, 0.5f, 0.8f));
    g.SetFlipX(true);
    g.Rebuild();
    EXPECT_EQ(g.mesh().vertices[0].uv, glm::vec2(1, 1));  // mirrored
    g.ClearTrack(1);
    g.Rebuild();
    // Frame 0 covers 0 to 0.5 in both directions; mirrored, the bottom-left vertex takes the
    // cell's right edge, u = 0.5, and its bottom, v = 0.5.
    EXPECT_EQ(g.mesh().vertices[0].uv, glm::vec2(0.5f, 0.5f));  // back to track 0, frame 0, mirrored
}

TEST_F(Skeleton, AOneShotWhoseCallbackDestroysTheGraphic) {
    auto& g = Make();
    Ref<SkeletonGraphic> ref(&g);
    // Destroys the graphic from inside its own callback, while it is still advancing its tracks.
    g.onComplete = [&](int) { DestroyImmediate(&g.gameObject()); };
    g.SetAnimation(0, "2", false);
    // Track 1 needs 1 s against 0.3 s for track 0, so the destruction comes with a track still
    // unfinished.
    g.SetAnimation(1, "1", false);
    Frames(30);  // the player loop drives it; the rebuild after the destruction never runs
    EXPECT_FALSE(ref);
}

}  // namespace
