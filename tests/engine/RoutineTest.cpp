/*
 * Exercises coroutines owned by a behaviour: when they start, in which frame they resume, how
 * exceptions travel and what stops them. Each routine writes to a list or counter passed by
 * pointer, often with the frame number, so a wait that takes one frame too many changes the
 * expected text. StartRoutine runs the body up to its first real wait, and Step or Frames then
 * moves it on. The data behind those pointers must outlive the routine.
 */
#include <gtest/gtest.h>

#include <stdexcept>

#include "platform/engine/PlayerLoop.h"
#include "platform/engine/Time.h"
#include "tests/engine/Recorder.h"
#include "tests/support/EngineFixture.h"
#include "tests/support/LogCapture.h"

using namespace Engine;
using Strings = std::vector<std::string>;

namespace {
struct Host : Behaviour {};

// Coroutines take their state as parameters, never as lambda captures.
Routine Child(Strings* log, int depth) {
    log->push_back("child" + std::to_string(depth) + ":begin");
    if (depth > 1) co_await Child(log, depth - 1);
    log->push_back("child" + std::to_string(depth) + ":end@" + std::to_string(Time::frameCount()));
}

Routine Parent(Strings* log) {
    log->push_back("parent:begin");
    co_await Child(log, 3);  // completes synchronously: no frame per level
    log->push_back("parent:after-sync@" + std::to_string(Time::frameCount()));
    co_await NextFrame{};
    log->push_back("parent:next@" + std::to_string(Time::frameCount()));
}

Routine NestedWaiter(Strings* log) {
    co_await NextFrame{};
    log->push_back("inner@" + std::to_string(Time::frameCount()));
}

Routine OuterWaiter(Strings* log) {
    co_await NestedWaiter(log);
    log->push_back("outer@" + std::to_string(Time::frameCount()));
}

Routine Sleeper(Strings* log, double s, bool real) {
    if (real) co_await RealSeconds{s};
    else co_await Seconds{s};
    log->push_back((real ? "real@" : "scaled@") + std::to_string(Time::frameCount()));
}

Routine Thrower(Strings* log) {
    co_await NextFrame{};
    log->push_back("thrower:before");
    // Thrown after a wait, so the exception surfaces inside a frame and not inside StartRoutine.
    throw std::runtime_error("boom");
}

Routine Catcher(Strings* log) {
    try {
        co_await Thrower(log);
    } catch (const std::exception& e) {
        log->push_back(std::string("caught:") + e.what());
    }
}

// Counts before waiting, so starting it already gives one tick and each further frame adds one.
Routine Forever(int* ticks) {
    for (;;) {
        ++*ticks;
        co_await NextFrame{};
    }
}

Routine WaitFlag(const bool* flag, Strings* log) {
    co_await Until{[flag] { return *flag; }};
    log->push_back("flag@" + std::to_string(Time::frameCount()));
}

// Lets a test choose the moment an operation completes.
class TestOp : public AsyncOperation {
public:
    void Finish() { Complete(); }
};

// Taking the shared pointer by value keeps the operation alive for as long as the routine waits on
// it.
Routine WaitOp(std::shared_ptr<TestOp> op, Strings* log) {
    co_await op;
    log->push_back("op@" + std::to_string(Time::frameCount()));
}
}  // namespace

// The log is a member and googletest builds a new fixture for each test, so it starts empty
// without being cleared.
class Routines : public KeloTest::EngineTest {
protected:
    void SetUp() override {
        EngineTest::SetUp();
        hostPtr = &GameObject::Create("host").AddComponent<Host>();
    }
    Host* hostPtr = nullptr;
    Host& host() { return *hostPtr; }
    Strings log;
};

TEST_F(Routines, NestedRoutinesRunInsideTheCaller) {
    Step();  // frame 1
    host().StartRoutine(Parent(&log));
    EXPECT_EQ(log, (Strings{"parent:begin", "child3:begin", "child2:begin", "child1:begin", "child1:end@1",
                            "child2:end@1", "child3:end@1", "parent:after-sync@1"}));
    log.clear();
    host().StartRoutine(OuterWaiter(&log));
    Step();
    // The inner routine's end resumes the outer one in the same frame. A nested wait therefore
    // costs no extra frame on the way out.
    EXPECT_EQ(log, (Strings{"parent:next@2", "inner@2", "outer@2"}));
    EXPECT_EQ(RunningRoutineCount(), 0u);
}

TEST_F(Routines, TimedWaitsFollowScaledAndRealTime) {
    Time::SetTimeScale(0.5);
    host().StartRoutine(Sleeper(&log, 1.0, false));
    host().StartRoutine(Sleeper(&log, 1.0, true));
    // The cap of 30 frames ends the loop if a wait never completes. Steps of 0.25 and 0.125 add up
    // exactly in binary floating point, so rounding cannot push either wait into another frame.
    for (int i = 0; i < 30 && log.size() < 2; ++i) Step(0.25);
    // real time passes 0.25 s a frame: due in frame 4; scaled time 0.125 s a frame: frame 8
    EXPECT_EQ(log, (Strings{"real@4", "scaled@8"}));
}

TEST_F(Routines, UntilAndOperationsResumeOnALaterFrame) {
    bool flag = false;
    auto op = std::make_shared<TestOp>();
    host().StartRoutine(WaitFlag(&flag, &log));
    host().StartRoutine(WaitOp(op, &log));
    Frames(2);
    EXPECT_TRUE(log.empty());
    flag = true;
    // Finish does not resume the waiter on the spot: that would log op@2, as two frames have
    // passed, while the expected entry is op@3.
    op->Finish();
    Step();
    EXPECT_EQ(log, (Strings{"flag@3", "op@3"}));
}

TEST_F(Routines, ExceptionEndsOnlyThatRoutine) {
    KeloTest::LogCapture capture;
    int ticks = 0;
    host().StartRoutine(Forever(&ticks));
    host().StartRoutine(Thrower(&log));
    host().StartRoutine(Catcher(&log));
    Frames(3);
    // Both throws happen in the first frame. The first has no handler, so it ends its routine and
    // is logged with the object's name; the second passes through co_await into Catcher and leaves
    // no error.
    EXPECT_EQ(log, (Strings{"thrower:before", "thrower:before", "caught:boom"}));
    EXPECT_EQ(capture.Errors(), (Strings{"Exception in routine on 'host': boom"}));
    // One tick at the start plus three frames: the neighbour's exception did not disturb this
    // routine.
    EXPECT_EQ(ticks, 4);
}

TEST_F(Routines, StoppedWithTheirOwner) {
    int ticks = 0;
    auto& other = GameObject::Create("other").AddComponent<Host>();
    other.StartRoutine(Forever(&ticks));
    Step();
    EXPECT_EQ(ticks, 2);
    other.gameObject().SetActive(false);  // deactivating the object stops its routines
    Step();
    EXPECT_EQ(ticks, 2);
    other.gameObject().SetActive(true);
    // Activating the object again does not revive the old routine. This new one brings the count
    // to 3 at once, and the frame in which the object is destroyed adds the fourth.
    auto h = other.StartRoutine(Forever(&ticks));
    EXPECT_TRUE(h);
    Destroy(&other.gameObject());
    Frames(3);
    EXPECT_EQ(ticks, 4);  // the last tick ran in the frame of the Destroy call
    EXPECT_EQ(RunningRoutineCount(), 0u);

    ticks = 0;
    auto h2 = host().StartRoutine(Forever(&ticks));
    StopRoutine(h2);
    Frames(2);
    // The single tick comes from StartRoutine itself; after StopRoutine the two frames add none.
    EXPECT_EQ(ticks, 1);
}

TEST_F(Routines, StartingOnAnInactiveObjectIsRefused) {
    KeloTest::LogCapture capture;
    host().gameObject().SetActive(false);
    int ticks = 0;
    // Calling Forever only creates the routine; its body waits for StartRoutine. The refusal
    // therefore returns an empty handle with no tick counted.
    EXPECT_FALSE(host().StartRoutine(Forever(&ticks)));
    EXPECT_EQ(ticks, 0);
    EXPECT_EQ(capture.Errors().size(), 1u);
}
