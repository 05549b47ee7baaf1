// Sequences in time-line order, and tweens whose callbacks kill tweens or destroy objects: a
// tween never touches a destroyed target, and the others go on.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>

#include "platform/engine/GameObject.h"
#include "platform/engine/Transform.h"
#include "platform/tween/Shortcuts.h"
#include "tests/support/LogCapture.h"
#include "tests/tween/TweenFixture.h"

using namespace Engine;
using namespace Engine::Tweening;
using KeloTest::TweenTest;
using Strings = std::vector<std::string>;

namespace {

// Puts sequences and tweens through ordered and destructive situations, then checks values, the
// order of events and which tweens are still active. Value builds a named tween that writes its
// start and end to the fixture's event list, so order can be compared as text. The sequence tests
// step to known points on the time line; later ones let a callback kill, destroy, throw or create
// in the middle of a frame. Ref handles tell whether an object still exists, weak pointers whether
// a finished tween was freed.
class TweenSafety : public TweenTest {
protected:
    Transform& Object(const char* name) { return GameObject::Create(name).transform(); }
    // Ties the tween to the caller's float by reference, so v must outlive the steps. The
    // callbacks copy the name: a tween called a logs a:start and a:done.
    std::shared_ptr<Tweener<float>> Value(float& v, float end, float d, const std::string& name) {
        auto t = Tweens::To<float>([&v] { return v; }, [&v](const float& x) { v = x; }, end, d);
        t->SetEase(Ease::Linear).OnStart([this, name] { events.push_back(name + ":start"); })
            .OnComplete([this, name] { events.push_back(name + ":done"); });
        return t;
    }
};

TEST_F(TweenSafety, SequencePlacesAppendJoinInsertIntervalsAndCallbacksOnOneTimeLine) {
    float a = 0, b = 0, c = 0, d = 0;
    auto seq = Tweens::NewSequence();
    seq->AppendCallback([this] { events.push_back("cb@0"); })
        .Append(Value(a, 1, 1, "a"))             // 0..1
        .Join(Value(b, 1, 0.5f, "b"))            // 0..0.5
        .AppendInterval(0.5f)                    // 1..1.5
        .AppendCallback([this] { events.push_back("cb@1.5"); })
        .Append(Value(c, 1, 1, "c"))             // 1.5..2.5
        .Insert(0.25f, Value(d, 1, 0.5f, "d"))  // 0.25..0.75
        .InsertCallback(2, [this] { events.push_back("cb@2"); })
        .OnComplete([this] { events.push_back("seq:done"); });
    // Appended parts add up: 1 + 0.5 + 1. Join starts together with the tween appended before it
    // and Insert takes an absolute time, so b and d, ending at 0.5 and 0.75, add nothing.
    EXPECT_FLOAT_EQ(seq->Duration(), 2.5f);
    EXPECT_EQ(Tweens::TotalActiveTweens(), 1u);  // the placed tweens are the sequence's

    Step(0.5);
    // Between callbacks the tweens are brought forward one after another in start order, so b runs
    // to its end before d starts, although d's start at 0.25 lies earlier than b's end at 0.5.
    EXPECT_EQ(events, (Strings{"cb@0", "a:start", "b:start", "b:done", "d:start"}));
    EXPECT_FLOAT_EQ(a, 0.5f);
    EXPECT_FLOAT_EQ(d, 0.5f);
    events.clear();
    Step(1.0);  // to 1.5
    EXPECT_EQ(events, (Strings{"a:done", "d:done", "cb@1.5", "c:start"}));
    EXPECT_FLOAT_EQ(c, 0);
    events.clear();
    Step(1.0);  // to 2.5
    // The callback at 2 cuts the step: it runs while c is still under way, and c finishes
    // afterwards.
    EXPECT_EQ(events, (Strings{"cb@2", "c:done", "seq:done"}));
    EXPECT_FLOAT_EQ(c, 1);
    EXPECT_FALSE(seq->IsActive());
}

TEST_F(TweenSafety, PrependPlacingRulesAndNestedSequences) {
    KeloTest::LogCapture log;
    float a = 0, b = 0;
    auto inner = Tweens::NewSequence();
    inner->Append(Value(a, 1, 1, "a"));
    auto outer = Tweens::NewSequence();
    outer->Append(inner).Prepend(Value(b, 1, 0.5f, "b")).PrependInterval(0.5f);
    // Prepending shifts what is already placed: b pushes inner to 0.5..1.5, then the interval
    // pushes b to 0.5..1 and inner to 1..2.
    EXPECT_FLOAT_EQ(outer->Duration(), 2);
    float x = 0;
    auto t = Value(x, 2, 1, "x");
    outer->Append(outer);  // refused, each with a warning
    inner->Append(outer);
    outer->Append(inner);
    Step(0.1);
    outer->Append(t);
    EXPECT_EQ(log.Texts(LogType::Warning),
              (Strings{"[Sequence] Append refused: a sequence cannot hold itself",
                       "[Sequence] Append refused: the tween holds this sequence",
                       "[Sequence] Append refused: the tween is already in a sequence",
                       "[Sequence] Append refused: the sequence has started"}));
    t->Kill();
    Step(0.65);  // 0.75: b half way
    EXPECT_FLOAT_EQ(b, 0.5f);
    EXPECT_FLOAT_EQ(a, 0);
    Step(0.75);  // 1.5: a half way
    EXPECT_FLOAT_EQ(a, 0.5f);
}

TEST_F(TweenSafety, YoyoSequenceWalksBackAndPassesCallbacksAgain) {
    float a = 0;
    auto seq = Tweens::NewSequence();
    seq->Append(Value(a, 10, 1, "a")).InsertCallback(0.5f, [this] { events.push_back("mid"); }).SetLoops(2, LoopType::Yoyo);
    Step(0.75);
    EXPECT_FLOAT_EQ(a, 7.5f);
    Step(0.5);  // 1.25: back to 0.75
    EXPECT_FLOAT_EQ(a, 7.5f);
    Step(0.5);  // 1.75: 0.25
    EXPECT_FLOAT_EQ(a, 2.5f);
    // The time line passes 0.5 going out at 0.5 s and coming back at 1.5 s.
    EXPECT_EQ(std::count(events.begin(), events.end(), "mid"), 2);
    Step(0.5);
    EXPECT_FLOAT_EQ(a, 0);
    EXPECT_FALSE(seq->IsActive());
}

TEST_F(TweenSafety, ATweenWhoseTargetIsDestroyedDiesBeforeItsSetterRuns) {
    struct Case {
        const char* name;
        std::function<void(GameObject&)> destroy;
        int framesBefore;
    };
    const Case cases[] = {
        {"immediate", [](GameObject& g) { DestroyImmediate(&g); }, 0},
        {"deferred", [](GameObject& g) { Destroy(&g); }, 1},
        {"parent", [](GameObject& g) { DestroyImmediate(g.parent()); }, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto& parent = GameObject::Create("P");
        Ref<GameObject> parentRef(&parent);
        auto& t = GameObject::Create("T", &parent).transform();
        int updates = 0, completes = 0;
        auto tw = DOLocalMove(t, {1, 0, 0}, 1);
        tw->OnUpdate([&] { ++updates; }).OnComplete([&] { ++completes; });
        auto seq = Tweens::NewSequence();
        auto inSeq = DOScale(t, {2, 2, 2}, 1);
        float other = 0;
        // The joined tween writes a plain float and has no target, so it must reach 1 even after
        // its neighbour has died with the object.
        seq->Append(inSeq).Join(Tweens::To<float>([&] { return other; }, [&](const float& v) { other = v; }, 1.0f, 1));
        Step(0.1);
        c.destroy(t.gameObject());
        for (int i = 0; i < c.framesBefore; ++i) Step(0.1);
        int seen = updates;
        Step(0.1);
        EXPECT_FALSE(tw->IsActive());
        EXPECT_FALSE(inSeq->IsActive());
        EXPECT_TRUE(seq->IsActive());  // the sequence is bound to nothing and goes on
        // After an immediate destroy, the one update from before it is all that may have run. A
        // deferred destroy may allow another in its own frame, so the count is taken after that
        // frame and must then stand still.
        EXPECT_EQ(updates, c.framesBefore ? seen : 1);
        EXPECT_EQ(completes, 0);
        Frames(10, 0.1);
        EXPECT_FLOAT_EQ(other, 1);
        if (parentRef) DestroyImmediate(parentRef.Get());
    }
}

// What a callback does to the world while its tween runs. The tween under test moves its target
// to x = 1 (two loops of 0.2 s, or a sequence 0 -> 1 -> 2); the other tween moves another object
// to x = 1 in 1 s.
struct HostileCase {
    const char* name;
    const char* callback;  // "start", "update", "step", "complete" or "seq" (a sequence callback)
    std::function<void(std::shared_ptr<Tween>& self, std::shared_ptr<Tween>& other, GameObject& target,
                       GameObject& otherTarget)>
        act;
    float selfX;          // where the target ends; NaN: the target was destroyed
    bool otherFinishes;   // the other tween reaches its end
};

TEST_F(TweenSafety, CallbacksThatKillTweensOrDestroyTargets) {
    using P = std::shared_ptr<Tween>;
    // NaN equals nothing, not even itself, so the check for a destroyed target below has to use
    // isnan.
    const float gone = std::nanf("");
    // The expected x follows from when the action strikes. The first 0.1 s of a 0.2 s loop gives
    // 0.5, so a kill from update leaves 0.5; a kill from start leaves 0, as no value was written
    // yet; Kill(true) moves to the end, 1. The sequence reaches its callback at x = 1, so killing
    // it there keeps the move to 2 from running.
    const HostileCase cases[] = {
        {"update kills itself", "update", [](P& s, P&, GameObject&, GameObject&) { s->Kill(); }, 0.5f, true},
        {"update kills the other", "update", [](P&, P& o, GameObject&, GameObject&) { o->Kill(); }, 1, false},
        {"update destroys its target", "update", [](P&, P&, GameObject& t, GameObject&) { DestroyImmediate(&t); }, gone, true},
        {"update destroys the other's target", "update",
         [](P&, P&, GameObject&, GameObject& o) { DestroyImmediate(&o); }, 1, false},
        {"start destroys its target", "start", [](P&, P&, GameObject& t, GameObject&) { DestroyImmediate(&t); }, gone, true},
        {"start kills every tween", "start", [](P&, P&, GameObject&, GameObject&) { Tweens::KillAll(); }, 0, false},
        {"step kills itself completing", "step", [](P& s, P&, GameObject&, GameObject&) { s->Kill(true); }, 1, true},
        {"complete destroys its target", "complete",
         [](P&, P&, GameObject& t, GameObject&) { DestroyImmediate(&t); }, gone, true},
        {"sequence callback destroys the target", "seq",
         [](P&, P&, GameObject& t, GameObject&) { DestroyImmediate(&t); }, gone, true},
        {"sequence callback kills the sequence", "seq", [](P& s, P&, GameObject&, GameObject&) { s->Kill(); }, 1, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto& target = GameObject::Create("Target");
        auto& otherTarget = GameObject::Create("Other");
        Ref<GameObject> targetRef(&target), otherRef(&otherTarget);
        P self, other;
        bool acted = false;
        auto act = [&] {
            // Update and step callbacks come more than once, and after the first the target may be
            // gone, so the Refs must not be dereferenced again.
            if (acted) return;
            acted = true;
            c.act(self, other, *targetRef.Get(), *otherRef.Get());
        };
        other = DOLocalMove(otherTarget.transform(), {1, 0, 0}, 1);
        other->SetEase(Ease::Linear);
        std::string which = c.callback;
        if (which == "seq") {
            auto seq = Tweens::NewSequence();
            seq->Append(DOLocalMove(target.transform(), {1, 0, 0}, 0.2f))
                .AppendCallback(act)
                .Append(DOLocalMove(target.transform(), {2, 0, 0}, 0.2f));
            // Binds the sequence itself to the target, so destroying the object ends the whole
            // sequence. Unbound, it would go on like the one in the test above.
            seq->SetTarget(&target.transform());
            self = seq;
        } else {
            auto tw = DOLocalMove(target.transform(), {1, 0, 0}, 0.2f);
            tw->SetEase(Ease::Linear).SetLoops(2);
            if (which == "start") tw->OnStart(act);
            if (which == "update") tw->OnUpdate(act);
            if (which == "step") tw->OnStepComplete(act);
            if (which == "complete") tw->OnComplete(act);
            self = tw;
        }
        Frames(12, 0.1);
        EXPECT_TRUE(acted);
        EXPECT_FALSE(self->IsActive());  // killed, or done and killed
        if (std::isnan(c.selfX)) {
            EXPECT_FALSE(targetRef);
        } else {
            ASSERT_TRUE(targetRef);
            EXPECT_FLOAT_EQ(targetRef->transform().localPosition().x, c.selfX);
        }
        // A destroyed other target makes the left side false, so it counts as unfinished.
        EXPECT_EQ(otherRef && otherRef->transform().localPosition().x == 1.0f, c.otherFinishes);
        EXPECT_FALSE(other->IsActive());
        if (targetRef) DestroyImmediate(targetRef.Get());
        if (otherRef) DestroyImmediate(otherRef.Get());
        EXPECT_EQ(Tweens::TotalActiveTweens(), 0u);
    }
}

TEST_F(TweenSafety, ACallbackThatThrowsIsLoggedAndTheTweenGoesOn) {
    KeloTest::LogCapture log;
    float v = 0;
    auto t = Tweens::To<float>([&] { return v; }, [&](const float& x) { v = x; }, 1.0f, 0.5f);
    // Throws on every update, yet v still has to reach 1: the exception must stop at the callback
    // and not end the tween.
    t->OnUpdate([] { throw std::runtime_error("boom"); });
    Frames(6, 0.1);
    EXPECT_FLOAT_EQ(v, 1);
    EXPECT_TRUE(log.Contains("[Tween] a callback failed: boom"));
}

TEST_F(TweenSafety, TweensCreatedInACallbackStartNextFrame) {
    float a = 0, b = 0;
    std::shared_ptr<Tween> late;
    auto first = Tweens::To<float>([&] { return a; }, [&](const float& x) { a = x; }, 1.0f, 1);
    first->SetEase(Ease::Linear).OnStart([&] {
        // Adds a tween while the running ones are being updated. It waits a frame: b is still 0
        // after this step and 0.25 after the next.
        late = Tweens::To<float>([&] { return b; }, [&](const float& x) { b = x; }, 1.0f, 1);
        late->SetEase(Ease::Linear);
    });
    Step(0.25);
    EXPECT_FLOAT_EQ(a, 0.25f);
    EXPECT_FLOAT_EQ(b, 0);
    Step(0.25);
    EXPECT_FLOAT_EQ(b, 0.25f);
}

}  // namespace

namespace {

TEST_F(TweenSafety, AFinishedTweenDropsItsCallbacksAndWhatTheyHold) {
    // each callback holds its own tween, as a script's closure over its tween does
    float a = 0, b = 0;
    std::weak_ptr<Tween> done, killed, inSequence;
    {
        auto t1 = Tweens::To<float>([&] { return a; }, [&](const float& x) { a = x; }, 1.0f, 0.2f);
        // The tween owns the callback and the callback owns the tween, a ring that shared_ptr
        // cannot release by itself. The callbacks must be dropped when the tween ends for the
        // count to reach zero.
        t1->OnUpdate([t1] { (void)t1; });
        done = t1;
        auto t2 = Tweens::To<float>([&] { return b; }, [&](const float& x) { b = x; }, 1.0f, 5);
        // The kill happens while this closure is running, so its captured pointer is still needed
        // until the call returns. The 5 s end is not reached, so the completion callback has to be
        // dropped without having run.
        t2->OnComplete([t2] { (void)t2; }).OnUpdate([t2] { t2->Kill(); });  // kills itself from its callback
        killed = t2;
        auto seq = Tweens::NewSequence();
        seq->AppendInterval(0.1f).AppendCallback([seq] { (void)seq; });
        inSequence = seq;
    }
    // These 0.3 s pass the ends of the 0.2 s tween and the 0.1 s sequence; leaving the block above
    // has already given up the test's own pointers.
    Frames(3, 0.1);
    EXPECT_TRUE(done.expired());
    EXPECT_TRUE(killed.expired());
    EXPECT_TRUE(inSequence.expired());
    EXPECT_FLOAT_EQ(a, 1);
}

}  // namespace
