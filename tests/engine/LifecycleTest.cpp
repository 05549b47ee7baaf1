/*
 * Drives the engine one frame at a time with Step and compares the whole list of lifecycle calls
 * that came out, in order. Recorder components append their calls to one shared static log, and
 * tests clear it after setup so that the expected list holds just the calls under test. The cases
 * cover stage order within a frame, late activation, deferred and immediate destruction,
 * application notices and an Update that throws.
 */
#include <gtest/gtest.h>

#include "platform/engine/Application.h"
#include "platform/engine/FrameHooks.h"
#include "platform/engine/PlayerLoop.h"
#include "platform/engine/Time.h"
#include "tests/engine/Recorder.h"
#include "tests/support/EngineFixture.h"
#include "tests/support/LogCapture.h"

using namespace Engine;
using Strings = std::vector<std::string>;

// The log is static and outlives a test, so entries left by an earlier one would show up in the
// next expected list unless it is cleared here.
class Lifecycle : public KeloTest::EngineTest {
protected:
    void SetUp() override {
        EngineTest::SetUp();
        Recorder::Log().clear();
    }
};

TEST_F(Lifecycle, FrameRunsStagesInOrder) {
    Time::SetFixedDeltaTime(0.02);
    auto& go = GameObject::Create("A");
    auto& r = go.AddComponent<Recorder>();
    r.recordFixed = true;
    EXPECT_EQ(Recorder::Log(), (Strings{"r:Awake", "r:OnEnable"}));
    Recorder::Log().clear();
    auto hook = FrameHooks::Add(FrameStage::EarlyUpdate, [] { Recorder::Log().push_back("hook:Early"); });
    struct Waiter : Behaviour {};
    auto& w = go.AddComponent<Waiter>();
    Recorder::Log().clear();
    // The routine logs nothing before its first NextFrame is over, so starting it leaves the log
    // empty.
    w.StartRoutine([]() -> Routine {
        for (;;) {
            co_await NextFrame{};
            Recorder::Log().push_back("routine:Next");
            co_await EndOfFrame{};
            Recorder::Log().push_back("routine:End");
        }
    }());
    Step(0.02);  // exactly one fixed step is due
    // Start appears in this frame and not in the next one: it runs once, ahead of the first fixed
    // step.
    EXPECT_EQ(Recorder::Log(), (Strings{"hook:Early", "r:Start", "r:FixedUpdate", "r:Update", "routine:Next",
                                        "r:LateUpdate", "r:Render", "routine:End"}));
    FrameHooks::Remove(hook);
    Recorder::Log().clear();
    Step(0.05);  // two fixed steps fit in 50 ms
    // Two steps use up 0.04 s, and the 0.01 s left over is too short for a third.
    EXPECT_EQ(Recorder::Log(), (Strings{"r:FixedUpdate", "r:FixedUpdate", "r:Update", "routine:Next", "r:LateUpdate",
                                        "r:Render", "routine:End"}));
    EXPECT_EQ(Time::frameCount(), 2);
    EXPECT_EQ(Time::renderedFrameCount(), 2);
    (void)r;
}

TEST_F(Lifecycle, InactiveObjectsWakeWhenActivated) {
    auto& parent = GameObject::Create("P");
    // The parent goes inactive before the child exists, so the child keeps its own flag true while
    // its hierarchy state is false, and its Awake is held back.
    parent.SetActive(false);
    auto& child = GameObject::Create("C", &parent);
    auto& r = child.AddComponent<Recorder>();
    EXPECT_TRUE(Recorder::Log().empty());
    EXPECT_FALSE(child.activeInHierarchy());
    EXPECT_TRUE(child.activeSelf());
    Step();
    EXPECT_TRUE(Recorder::Log().empty());
    parent.SetActive(true);
    Step();
    EXPECT_EQ(Recorder::Log(), (Strings{"r:Awake", "r:OnEnable", "r:Start", "r:Update", "r:LateUpdate", "r:Render"}));
    Recorder::Log().clear();
    // The disabled frame adds no entry, and enabling again brings OnEnable without a second Awake
    // or Start. The last OnDisable is logged with no Step after it, so SetActive makes that call
    // at once.
    r.SetEnabled(false);
    Step();
    r.SetEnabled(true);
    parent.SetActive(false);
    EXPECT_EQ(Recorder::Log(), (Strings{"r:OnDisable", "r:OnEnable", "r:OnDisable"}));
}

TEST_F(Lifecycle, DestroyRunsChildrenFirstAtEndOfFrame) {
    auto& parent = GameObject::Create("P");
    auto& pr = parent.AddComponent<Recorder>();
    pr.id = "p";
    auto& child = GameObject::Create("C", &parent);
    child.AddComponent<Recorder>().id = "c";
    Step();
    Recorder::Log().clear();
    Ref<GameObject> parentRef = &parent;
    Ref<GameObject> childRef = &child;
    Ref<Recorder> recRef = &pr;
    // Both objects still get a full frame, Update through Render. Teardown follows, child before
    // parent, with OnDisable ahead of OnDestroy on each.
    Destroy(&parent);
    EXPECT_TRUE(parentRef);  // deferred: alive until the end of the frame
    EXPECT_TRUE(IsPendingDestroy(&parent));
    Step();
    EXPECT_FALSE(parentRef);
    EXPECT_FALSE(childRef);
    EXPECT_FALSE(recRef);
    EXPECT_EQ(Recorder::Log(), (Strings{"p:Update", "c:Update", "p:LateUpdate", "c:LateUpdate", "p:Render",
                                        "c:Render", "c:OnDisable", "c:OnDestroy", "p:OnDisable", "p:OnDestroy"}));
    EXPECT_EQ(GameObject::Find("P"), nullptr);
}

TEST_F(Lifecycle, DestroyImmediateFromInsideUpdateIsSafe) {
    struct Killer : Behaviour {
        Ref<GameObject> victim;
        void Update() override { DestroyImmediate(victim); }
    };
    auto& a = GameObject::Create("A");
    auto& b = GameObject::Create("B");
    b.AddComponent<Recorder>().id = "b";
    a.AddComponent<Killer>().victim = &b;
    Step();
    EXPECT_EQ(GameObject::Find("B"), nullptr);
    // OnDestroy as the last entry means b got no LateUpdate or Render after it was destroyed in
    // the middle of the frame.
    EXPECT_EQ(Recorder::Log().back(), "b:OnDestroy");
    // Killer runs again with victim now reading null, so this frame passes an empty ref to
    // DestroyImmediate.
    Step();
}

TEST_F(Lifecycle, ApplicationNoticesReachActiveBehaviours) {
    auto& go = GameObject::Create("A");
    go.AddComponent<Recorder>();
    auto& off = GameObject::Create("Off");
    off.AddComponent<Recorder>().id = "off";
    off.SetActive(false);
    Recorder::Log().clear();
    int lowMemory = 0;
    Application::lowMemory().Add([&] { ++lowMemory; });
    Application::NotifyFocus(false);
    Application::NotifyPause(true);
    Application::NotifyLowMemory();
    Engine::Shutdown();
    // The inactive object gets no notices and no second OnDisable, just the final OnDestroy.
    EXPECT_EQ(Recorder::Log(), (Strings{"r:Blur", "r:Pause", "r:Quit", "r:OnDisable", "r:OnDestroy", "off:OnDestroy"}));
    EXPECT_EQ(lowMemory, 1);
}

TEST_F(Lifecycle, ThrowingUpdateIsLoggedWithItsTraceAndOthersStillRun) {
    struct Thrower : Behaviour {
        void Update() override { throw TracedError("bad update", "stack traceback:\n\tGame.lua:7"); }
    };
    KeloTest::LogCapture capture;
    GameObject::Create("T").AddComponent<Thrower>();
    GameObject::Create("R").AddComponent<Recorder>();
    Step();
    Step();
    auto lines = capture.Lines();
    // One line for each of the two frames: a behaviour that threw is still updated in the next
    // frame.
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0].type, LogType::Exception);
    EXPECT_EQ(lines[0].text, "bad update");
    EXPECT_EQ(lines[0].stackTrace, "stack traceback:\n\tGame.lua:7");
    EXPECT_EQ(std::count(Recorder::Log().begin(), Recorder::Log().end(), "r:Update"), 2);
}
