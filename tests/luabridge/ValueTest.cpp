// References and values: typed table access, iteration, function calls, conversions.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <tuple>
#include <vector>

#include "platform/lua/LuaBridge.h"
#include "tests/luabridge/LuaPrint.h"

using namespace Engine::Lua;

namespace {

// Exercises the bridge's value types against a live interpreter, from typed table reads and writes
// through metamethods, iteration and function calls to reference lifetime and direct stack
// conversions. The fixture's environment outlives the handles a test body declares, because locals
// are destroyed before the fixture is. The table helper dereferences the first result of a chunk
// and its table conversion unchecked, so a chunk given to it must return a table first. Failed
// conversions show up as an empty optional, a skipped pair or an exception, depending on the call
// used.
struct ValueTest : ::testing::Test {
    LuaTable Table(std::string_view code) { return *env.DoString(code)[0].ToTable(); }
    LuaEnv env;
};

TEST_F(ValueTest, TypedGetKeepsIntegersAndFloatsApart) {
    LuaTable t = Table("return { i = 3, f = 2.5, whole = 4.0, s = 'x', b = false, sub = {}, fn = print }");
    struct Case { const char* key; LuaTypes type; std::optional<int64_t> asInt; std::optional<double> asDouble; };
    const Case cases[] = {
        {"i", LuaTypes::Number, 3, 3.0},
        {"f", LuaTypes::Number, std::nullopt, 2.5},
        {"whole", LuaTypes::Number, 4, 4.0},  // a float with an integer value converts, as lua_tointegerx does
        {"s", LuaTypes::String, std::nullopt, std::nullopt},
        {"missing", LuaTypes::Nil, std::nullopt, std::nullopt},
    };
    // The type is reported even when the conversion fails: 'f' holds 2.5, so the integer read
    // answers false while the type is still Number.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.key);
        int64_t i = -1;
        LuaTypes type;
        EXPECT_EQ(t.TryGet<int64_t>(c.key, i, type), c.asInt.has_value());
        EXPECT_EQ(type, c.type);
        EXPECT_EQ(t.Find<int64_t>(c.key), c.asInt);
        EXPECT_EQ(t.Find<double>(c.key), c.asDouble);
    }
    // Reading as LuaValue keeps Lua's own subtype: 4.0 stays a float here although the int64_t
    // read above gave 4.
    EXPECT_TRUE(t.Get<LuaValue>("whole").IsFloat());
    EXPECT_TRUE(t.Get<LuaValue>("i").IsInteger());
    EXPECT_EQ(t.Find<bool>("b"), false);
    EXPECT_EQ(t.TypeOf("sub"), LuaTypes::Table);
    EXPECT_EQ(t.TypeOf("fn"), LuaTypes::Function);
    // Get on an absent key answers a zero value and does not throw, so only TryGet, Find or TypeOf
    // can tell a missing key from a stored 0.
    EXPECT_EQ(t.Get<int>("missing"), 0);
}

TEST_F(ValueTest, SetAndGetByAnyKeyKind) {
    LuaTable t = env.NewTable();
    t.Set(1, "one");
    t.Set("k", 2.0);
    t.Set(true, std::vector<std::string>{"a", "b"});
    // A LuaValue key reaches the same slot as the plain integer 2 read below. The value is 2^53 +
    // 1, which a double cannot hold, so a detour through floating point would come back as
    // 9007199254740992.
    t.Set(LuaValue(2), LuaValue(int64_t{9007199254740993}));
    EXPECT_EQ(t.Get<std::string>(1), "one");
    EXPECT_EQ(t.Get<LuaValue>("k"), LuaValue(2.0));
    EXPECT_EQ(t.Get<std::vector<std::string>>(true), (std::vector<std::string>{"a", "b"}));
    EXPECT_EQ(t.Get<int64_t>(2), 9007199254740993);
    // Keys 1 and 2 form the sequence; "k" and true do not count towards the length.
    EXPECT_EQ(t.Length(), 2);
    env.SetGlobal("t", t);
    EXPECT_EQ(env.DoString("return t.k, math.type(t.k), t[true][2]")[1], LuaValue("float"));
}

TEST_F(ValueTest, MetamethodsAreHonouredAndTheirErrorsReported) {
    LuaTable obj = Table(R"(
        local Class = { Update = function(self) return self.name end }
        Class.__index = Class
        return setmetatable({ name = 'hero' }, Class))");
    auto update = obj.Find<LuaFunction>("Update");  // found through __index, as a Lua class instance does
    ASSERT_TRUE(update);
    // Invoke adds no receiver of its own, so obj is passed explicitly to fill the script's self.
    EXPECT_EQ(update->Invoke<std::string>(obj), "hero");
    // Both handlers fire because "x" is absent from the table. Storing the key raw would bypass
    // __newindex and the frozen error.
    LuaTable strict = Table("return setmetatable({}, {__index = function(_, k) error('no ' .. k) end, __newindex = function() error('frozen') end})");
    EXPECT_THROW(strict.Get<int>("x"), LuaException);
    EXPECT_THROW(strict.Set("x", 1), LuaException);
}

TEST_F(ValueTest, ForEachVisitsPairsThatConvert) {
    LuaTable t = Table("return { 10, 20, 30, a = 'x', b = 2, c = 2.5, [true] = 1 }");
    std::map<std::string, int> byName;
    t.ForEach<std::string, int>([&](const std::string& k, int v) { byName[k] = v; });
    // A pair is skipped when either side fails to convert: 'x' and 2.5 are no int, and the integer
    // keys do not pass as strings, which leaves b alone.
    EXPECT_EQ(byName, (std::map<std::string, int>{{"b", 2}}));
    std::map<int, int> byIndex;
    t.ForEach<int, int>([&](int k, int v) { byIndex[k] = v; });
    EXPECT_EQ(byIndex, (std::map<int, int>{{1, 10}, {2, 20}, {3, 30}}));
    int all = 0;
    t.ForEach<LuaValue, LuaValue>([&](const LuaValue&, const LuaValue&) { ++all; });
    // Three list items plus a, b, c and true make seven; LuaValue accepts all of them, so nothing
    // is skipped.
    EXPECT_EQ(all, 7);
    // The callback may run Lua and write existing keys.
    t.ForEach<int, int>([&](int k, int v) { t.Set(k, v + 1); });
    // 30 became 31. Lua allows assignment to existing fields during a traversal, but adding new
    // keys there would make the traversal undefined.
    EXPECT_EQ(t.Get<int>(3), 31);
}

TEST_F(ValueTest, FunctionCallsWithValuesOrTypes) {
    LuaFunction f = *env.DoString("return function(a, b, ...) return a + b, select('#', ...), ... end")[0].ToFunction();
    // The trailing nil is still passed as an argument: select('#') counts "x" and nil as 2, and
    // four results come back.
    auto r = f.Call({LuaValue(1), LuaValue(2.5), LuaValue("x"), LuaValue()});
    ASSERT_EQ(r.size(), 4u);
    EXPECT_EQ(r[0], LuaValue(3.5));
    EXPECT_EQ(r[1], LuaValue(2));
    EXPECT_EQ(r[2], LuaValue("x"));
    EXPECT_TRUE(r[3].IsNil());
    // A single result type reads the first result and drops the rest, here the count 0. The tuple
    // below reads two of three results, and the vector takes them all.
    EXPECT_EQ(f.Invoke<int64_t>(2, 3), 5);
    auto [sum, count] = f.Invoke<std::tuple<double, int>>(1.5, 1, "extra");
    EXPECT_EQ(sum, 2.5);
    EXPECT_EQ(count, 1);
    EXPECT_EQ(f.Invoke<std::vector<LuaValue>>(1, 1).size(), 2u);
    EXPECT_THROW(f.Invoke<std::string>(1, 1), LuaException);  // 2 is no text here
    LuaFunction failing = *env.DoString("return function() error('nope') end")[0].ToFunction();
    // Caught by hand because the message and the traceback are separate parts of the exception and
    // both are checked.
    try {
        failing.Invoke();
        FAIL();
    } catch (const LuaException& e) {
        EXPECT_NE(e.Message().find("nope"), std::string::npos);
        EXPECT_NE(e.Traceback().find("stack traceback:"), std::string::npos);
    }
}

TEST_F(ValueTest, ReferencesShareOneSlotAndReleaseWithTheLast) {
    lua_State* L = env.State();
    // With weak values, probe[1] does not keep its table alive, so after a full collection #probe
    // shows whether a host reference still does.
    env.DoString("probe = setmetatable({}, {__mode = 'v'}) probe[1] = {}");
    LuaTable held = *env.DoString("return probe[1]")[0].ToTable();
    LuaTable copy = held;
    EXPECT_TRUE(copy == held);
    held.Release();
    env.FullGc();
    EXPECT_EQ(env.DoString("return #probe")[0], LuaValue(1));  // the copy still holds it
    copy.Release();
    env.FullGc();
    EXPECT_EQ(env.DoString("return #probe")[0], LuaValue(0));
    // The references leave nothing behind on the Lua stack.
    EXPECT_EQ(lua_gettop(L), 0);
}

TEST_F(ValueTest, ContainerAndOptionalConversions) {
    lua_State* L = env.State();
    std::map<std::string, std::vector<int>> m{{"a", {1, 2}}, {"b", {}}};
    Push(L, m);
    EXPECT_EQ(Read<decltype(m)>(L, -1), m);
    lua_pop(L, 1);
    Push(L, std::optional<int>{});
    EXPECT_TRUE(lua_isnil(L, -1));
    // The outer optional says whether the conversion worked, the inner one is the value. Nil
    // converts successfully to an empty inner optional, which differs from a failed read.
    EXPECT_EQ(Read<std::optional<int>>(L, -1), std::optional<std::optional<int>>(std::optional<int>()));
    lua_pop(L, 1);
    env.DoString("mixed = {1, 'two', 3}");
    // One element that does not convert fails the whole vector, unlike ForEach, which skips just
    // the pair. Reading the elements as LuaValue accepts the mixture.
    EXPECT_EQ(env.GetGlobal<std::vector<int>>("mixed"), std::nullopt);
    EXPECT_EQ(env.GetGlobal<std::vector<LuaValue>>("mixed")->size(), 3u);
    std::vector<std::byte> bytes{std::byte{0}, std::byte{255}};
    Push(L, bytes);
    // The zero byte counts towards the length and survives the round trip.
    EXPECT_EQ(lua_rawlen(L, -1), 2u);
    EXPECT_EQ(Read<std::vector<std::byte>>(L, -1), bytes);
    lua_pop(L, 1);
}

}  // namespace
