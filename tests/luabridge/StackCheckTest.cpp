// The stack-balance check at the bridge's entry points: a conversion that pushes more than it
// reports is caught where it crosses, in a bound C function and in a host call into Lua.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/lua/LuaBridge.h"
#include "platform/lua/detail/StackCheck.h"

namespace {
// A deliberately broken conversion: reports one value and pushes two.
struct Doubled {};
}  // namespace

namespace Engine::Lua {
template <> struct Stack<Doubled> {
    static std::string Name() { return "doubled"; }
    static int Match(lua_State*, int) { return kNoMatch; }
    static void Push(lua_State* L, const Doubled&) {
        lua_pushinteger(L, 1);
        lua_pushinteger(L, 2);
    }
};
}  // namespace Engine::Lua

using namespace Engine::Lua;

namespace {

std::vector<std::string> gBreaches;
void Record(const std::string& message) { gBreaches.push_back(message); }

struct StackCheckTest : ::testing::Test {
    void SetUp() override {
        gBreaches.clear();
        previous = detail::SetStackBreachReporter(Record);
    }
    void TearDown() override { detail::SetStackBreachReporter(previous); }
    detail::StackBreachReporter previous = nullptr;
    LuaEnv env;
};

TEST_F(StackCheckTest, UnbalancedCallsAreCaughtWhereTheyCross) {
#ifdef NDEBUG
    GTEST_SKIP() << "the check runs in debug builds";
#endif
    lua_State* L = env.State();
    PushCallable(L, [] { return Doubled{}; }, "Doubled");
    lua_setglobal(L, "doubled");
    env.DoString("doubled()");
    LuaTable t = env.NewTable();
    t.Set("k", Doubled{});
    EXPECT_EQ(gBreaches, (std::vector<std::string>{
                             "Lua stack unbalanced after Doubled: expected top 1, found 2",
                             "Lua stack unbalanced after LuaTable::Set: expected top 0, found 1",
                         }));
    EXPECT_EQ(lua_gettop(L), 0);  // a host call's stack is put back after the report
}

TEST_F(StackCheckTest, BalancedCallsAndThrowsPassUnreported) {
    lua_State* L = env.State();
    PushCallable(L, [](int a) {
        if (a < 0) throw std::invalid_argument("negative");
        return std::make_tuple(a, a + 1);
    }, "pair");
    lua_setglobal(L, "pair");
    auto r = env.DoString("local a, b = pair(1) return a, b, pcall(pair, -1)");
    EXPECT_EQ(r[0], LuaValue(1));
    EXPECT_EQ(r[1], LuaValue(2));
    EXPECT_EQ(r[2], LuaValue(false));
    EXPECT_EQ(r[3], LuaValue("pair: negative"));
    EXPECT_THROW(env.DoString("error('boom')"), LuaException);
    LuaTable t = env.NewTable();
    t.Set("k", 3);
    EXPECT_EQ(t.Get<int>("k"), 3);
    EXPECT_TRUE(gBreaches.empty());
    EXPECT_EQ(lua_gettop(L), 0);
}

}  // namespace
