// Callbacks both ways: Lua functions held by the host as delegates, host callables handed to Lua,
// and errors crossing the boundary in both directions.
#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <string>

#include "platform/lua/LuaBridge.h"
#include "tests/luabridge/LuaPrint.h"

using namespace Engine;
using namespace Engine::Lua;

namespace {

struct Guarded {
    static inline int live = 0;
    Guarded() { ++live; }
    ~Guarded() { --live; }
};

class Button {
public:
    // Listeners may be Lua functions turned into delegates. The copy taken here is moved into the
    // event, which holds it until it is removed or the button is destroyed.
    void AddListener(Delegate<void(std::string)> d) { onClick.Add(std::move(d)); }
    // Finds the listener by delegate equality, so a delegate converted anew from the same function
    // has to compare equal to the stored one. The result says whether one was removed.
    bool RemoveListener(const Delegate<void(std::string)>& d) { return onClick.Remove(d); }
    int Listeners() const { return static_cast<int>(onClick.Count()); }
    void Click(const std::string& who) {
        Guarded g;  // must be destroyed even when a listener raises
        onClick.Invoke(who);
    }
    std::string Format(const Delegate<std::string(int, const std::string&)>& f) const { return f(7, "seven"); }
    Event<std::string> onClick;
};

// UI.Button is opened twice: the second LuaClass call adds a static to the class the first one
// made.
void BindButton(lua_State* L) {
    LuaClass<Button>(L, "UI.Button")
        .Constructor<>()
        .Method("AddListener", &Button::AddListener)
        .Method("RemoveListener", &Button::RemoveListener)
        .Method("Click", &Button::Click)
        .Method("Format", &Button::Format)
        .Property("Listeners", &Button::Listeners);
    LuaClass<Guarded>(L, "Guarded").StaticProperty("live", [] { return Guarded::live; });
    LuaClass<Button>(L, "UI.Button").Static("Adder", [](int base) {
        // base is captured by value, because the parameter is gone by the time Lua calls the
        // returned function.
        return Delegate<int(int)>([base](int x) { return base + x; });
    });
}

struct CallbackTest : ::testing::Test {
    void SetUp() override {
        // Drops binders left by other tests, so the new interpreter gets BindButton alone.
        LuaBindings::Clear();
        LuaBindings::Add(BindButton);
        env = std::make_unique<LuaEnv>();
    }
    void TearDown() override {
        env.reset();
        LuaBindings::Clear();
    }
    std::unique_ptr<LuaEnv> env;
};

TEST_F(CallbackTest, SameLuaFunctionMakesEqualDelegates) {
    env->DoString("function a() end function b() end");
    auto a1 = *env->GetGlobal<Delegate<void(std::string)>>("a");
    auto a2 = *env->GetGlobal<Delegate<void(std::string)>>("a");
    auto b = *env->GetGlobal<Delegate<void(std::string)>>("b");
    EXPECT_TRUE(a1 == a2);
    EXPECT_FALSE(a1 == b);
    // Three delegates are alive but the count is 2: both conversions of a share one handle, and b
    // has its own.
    EXPECT_EQ(env->CallbackCount(), 2);
}

// The first click reaches both listeners in the order added, "ana" then "anon ana". After the
// removal the second click adds just "anon bo", and one listener is left.
TEST_F(CallbackTest, ListenersAddedAndRemovedFromLua) {
    auto r = env->DoString(R"(
        local btn = UI.Button()
        local log = {}
        local function onClick(who) log[#log + 1] = who end
        btn:AddListener(onClick)
        btn:AddListener(function(who) log[#log + 1] = 'anon ' .. who end)
        btn:Click('ana')
        local removed = btn:RemoveListener(onClick)   -- a second conversion of the same function
        btn:Click('bo')
        return table.concat(log, ','), removed, btn.Listeners)");
    EXPECT_EQ(r[0], LuaValue("ana,anon ana,anon bo"));
    EXPECT_EQ(r[1], LuaValue(true));
    EXPECT_EQ(r[2], LuaValue(1));
}

// The error passes from a Lua listener through Event::Invoke and Button::Click, then back into
// Lua, where pcall catches it. Guarded.live is read inside the script, so the count must be back
// at 0 before pcall returns.
TEST_F(CallbackTest, LuaErrorInsideHostCallReachesTheScriptAfterDestructors) {
    auto r = env->DoString(R"(
        local btn = UI.Button()
        btn:AddListener(function(who) error('listener failed for ' .. who) end)
        local ok, err = pcall(btn.Click, btn, 'ana')
        return ok, err, Guarded.live)", "@script");
    EXPECT_EQ(r[0], LuaValue(false));
    const std::string* err = r[1].ToString();
    ASSERT_NE(err, nullptr);
    // The host method's name is put in front of the listener's own message. The line is 3 because
    // the raw string starts with a line break, which makes the first line empty.
    EXPECT_EQ(*err, "Button.Click: script:3: listener failed for ana");
    EXPECT_EQ(r[2], LuaValue(0));
    EXPECT_EQ(Guarded::live, 0);
}

TEST_F(CallbackTest, HostCallablesAreLuaFunctions) {
    auto r = env->DoString(R"(
        local add = UI.Button.Adder(10)
        local btn = UI.Button()
        return type(add), add(5), btn:Format(function(n, s) return s .. '=' .. n end))");
    EXPECT_EQ(r[0], LuaValue("function"));
    EXPECT_EQ(r[1], LuaValue(15));
    EXPECT_EQ(r[2], LuaValue("seven=7"));
    int calls = 0;
    // The lambda holds calls by reference, so div must not be called after this test body has
    // returned, although the global stays until the interpreter closes.
    PushCallable(env->State(), [&calls](int a, int b) {
        ++calls;
        if (b == 0) throw std::domain_error("division by zero");
        return a / b;
    }, "div");
    lua_setglobal(env->State(), "div");
    // Integer division makes 9 / 2 give 4. Both calls are counted, because the increment comes
    // before the throw.
    auto d = env->DoString("return div(9, 2), pcall(div, 1, 0)");
    EXPECT_EQ(d[0], LuaValue(4));
    EXPECT_EQ(d[1], LuaValue(false));
    EXPECT_EQ(d[2], LuaValue("div: division by zero"));
    EXPECT_EQ(calls, 2);
}

TEST_F(CallbackTest, DelegateErrorsReachTheHostAsLuaException) {
    env->DoString("function bad(s) error('bad ' .. s) end");
    auto bad = *env->GetGlobal<Delegate<void(std::string)>>("bad");
    try {
        bad("input");
        FAIL();
    } catch (const LuaException& e) {
        // Searches for the text rather than comparing all of it, since error() puts the chunk
        // position in front.
        EXPECT_NE(e.Message().find("bad input"), std::string::npos) << e.Message();
        EXPECT_FALSE(e.Traceback().empty());
    }
    // A failed delegate call must leave nothing on the Lua stack, or repeated failures would
    // slowly fill it.
    EXPECT_EQ(lua_gettop(env->State()), 0);
}

}  // namespace
