#include <gtest/gtest.h>

#include "core/CoroutineManager.h"
#include "core/TimeManager.h"
#include "platform/engine/Time.h"
#include "tests/core/CoreFixture.h"
#include "tests/core/NullLuaManager.h"

using namespace Kelo;

namespace {
struct CountingFn final : ILuaFunction {
    int calls = 0;
    LuaValues Call(const LuaValues&) override { ++calls; return {}; }
    void Dispose() override {}
};

// Answers GetFunction like the Lua host: a missing table keeps the old function, a missing
// field clears it.
struct ScheduleLua final : NullLuaManager {
    std::shared_ptr<CountingFn> fn = std::make_shared<CountingFn>();
    using NullLuaManager::GetFunction;
    bool GetFunction(std::string_view t, std::string_view n, std::shared_ptr<ILuaFunction>& out) override {
        if (t != "Scheduler") return false;
        out = n == "Tick" ? fn : nullptr;
        return true;
    }
};
}  // namespace

class Scheduling : public CoreTest {};

TEST_F(Scheduling, LuaScheduleRunsEveryFrameUntilUnset) {
    ScheduleLua lua;
    RuntimeRef::SetLuaManager(&lua);
    auto& root = Engine::GameObject::Create("AppRoot");
    auto& cm = CoroutineManager::Instance();
    cm.Init(root);
    Frames(2);
    EXPECT_EQ(lua.fn->calls, 0);  // nothing set: nothing called
    cm.SetLuaSchedule("Scheduler", "Tick");
    Frames(3);
    EXPECT_EQ(lua.fn->calls, 3);
    cm.SetLuaSchedule("NoTable", "Tick");  // table missing: the old function stays
    Frames(1);
    EXPECT_EQ(lua.fn->calls, 4);
    cm.SetLuaSchedule("Scheduler", "Missing");  // field missing: cleared
    Frames(1);
    EXPECT_EQ(lua.fn->calls, 4);
    cm.SetLuaSchedule("Scheduler", "Tick");
    cm.UnSetLuaSchedule();
    Frames(1);
    EXPECT_EQ(lua.fn->calls, 4);
    cm.SetLuaSchedule("Scheduler", "Tick");
    cm.Free();
    EXPECT_FALSE(cm.HasLuaSchedule());
}

TEST_F(Scheduling, TimeManagerFollowsTheWallClockFromInit) {
    auto& root = Engine::GameObject::Create("AppRoot");
    auto& tm = TimeManager::Instance();
    Step(0.5);
    tm.Init(root);
    EXPECT_DOUBLE_EQ(tm.Seconds(), 0.0);
    Step(0.25);
    EXPECT_DOUBLE_EQ(tm.Seconds(), 0.25);
    EXPECT_DOUBLE_EQ(tm.Milliseconds(), 250.0);
    EXPECT_DOUBLE_EQ(tm.Interval(), 0.25);
    clock->SetWall(clock->WallNow() - 100);  // the user turns the device clock back
    EXPECT_LT(tm.Seconds(), 0.0);
    tm.Init(root);  // a new root restarts the clock
    EXPECT_DOUBLE_EQ(tm.Seconds(), 0.0);
}
