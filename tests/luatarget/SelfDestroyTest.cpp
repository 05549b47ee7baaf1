// Every kind of call a LuaTarget makes into its table, with the called function destroying the
// target's own object (or the component itself) at once. Nothing after the call may touch the
// freed component; nothing more of it runs; its table is released once. Meant to run under
// AddressSanitizer, where a read of the freed component fails the test.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "lua/LuaManager.h"
#include "lua/LuaTarget.h"
#include "platform/engine/GameObject.h"
#include "platform/lua/LuaEnv.h"
#include "platform/lua/Stack.h"
#include "tests/luatarget/TargetFixture.h"
#include "tests/support/LogCapture.h"

using Kelo::LuaValue;
using Kelo::LuaTarget;
using Kelo::LuaValues;

namespace KeloTest {
namespace {

// Records each event function as its name. The function named by the global `KillIn` destroys
// at once the scene object, or the component when `KillHow` is "component". `DisableIn` names
// the function that sets the component's `enabled` to false. The chunk itself destroys the object
// `KillOnLoad` (or its component, by `KillHow`) and raises when `FailLoad` is set. OnDestroy
// reloads the component when `ReloadInDestroy` is set, failing when `ReloadFails` is.
const char* const kSelfDestroyScript = R"lua(
if FailLoad then error("load refused") end
if KillOnLoad then
  Engine.Object.DestroyImmediate(KillHow == "component" and KillOnLoad:GetComponent('LuaTarget') or KillOnLoad)
end
local T = { args = { kept = 1 } }
local names = {
  "AwakeCS", "StartCS", "Awake", "Start", "OnEnable", "OnDisable", "Update", "OnDestroy", "OnMouseDown",
  "OnCollisionEnter", "OnCollisionExit", "OnCollisionStay", "OnCollisionEnter2D", "OnCollisionExit2D",
  "OnCollisionStay2D", "OnTriggerEnter", "OnTriggerExit", "OnTriggerStay", "OnTriggerEnter2D",
  "OnTriggerExit2D", "OnTriggerStay2D", "OnBecameVisible", "OnBecameInvisible", "Hit",
}
for _, n in ipairs(names) do
  T[n] = function(self)
    Events[#Events + 1] = n
    local target = self.gameObject and self.gameObject:GetComponent('LuaTarget')
    if n == "OnDestroy" and ReloadInDestroy then
      FailLoad = ReloadFails
      target:Reload()
    end
    if n == DisableIn then target.enabled = false end
    if n == KillIn then
      Engine.Object.DestroyImmediate(KillHow == "component" and target or self.gameObject)
    end
  end
end
Tables = Tables or {}
Tables[#Tables + 1] = T
return T
)lua";

struct SelfDestroyCase {
    const char* name;
    bool newFlow;
    const char* killIn;
    const char* disableIn;
    // Delivers the events; `t` may be gone after any call it makes.
    std::function<void(LuaTarget& t)> drive;
    const char* events;
};

class LuaTargetSelfDestroy : public TargetTest {
protected:
    void SetUp() override {
        TargetTest::SetUp();
        resources.AddScript("SelfDestroy", kSelfDestroyScript);
        Lua("ViewMgr = {}");  // the new flow asks it for a controller
    }
    // A target on a new inactive object: nothing of it has run yet.
    LuaTarget& Asleep(const std::string& objectName) {
        auto& go = Engine::GameObject::Create(objectName);
        go.SetActive(false);
        auto& target = go.AddComponent<LuaTarget>();
        target.luaFilename = "SelfDestroy";
        return target;
    }
    // Activated, through its first frame, its events so far forgotten.
    void Awaken(LuaTarget& t) {
        t.gameObject().SetActive(true);
        Step();
        TakeEvents();
    }
    // The case's destroy and disable take effect from now on.
    void Arm() { Lua("KillIn = ArmKillIn DisableIn = ArmDisableIn"); }
};

TEST_F(LuaTargetSelfDestroy, EveryCallbackKindMayDestroyItsOwnObjectAtOnce) {
    auto activate = [this](LuaTarget& t) {
        Arm();
        t.gameObject().SetActive(true);
    };
    auto frame = [this](LuaTarget& t) {
        Arm();
        t.gameObject().SetActive(true);
        Step();
    };
    // After the stages, one event delivered by the host outside any frame (or by the next frame).
    auto awakeThen = [this](std::function<void(LuaTarget&)> deliver) {
        return [this, deliver](LuaTarget& t) {
            Awaken(t);
            Arm();
            deliver(t);
        };
    };
    auto nextFrame = [this](LuaTarget&) { Step(); };
    const LuaValue contact(int64_t{3});
    const SelfDestroyCase cases[] = {
        // old flow, driven by the engine
        {"AwakeCS", false, "AwakeCS", nullptr, activate, "AwakeCS,OnDestroy"},
        {"Awake at the end of the frame", false, "Awake", nullptr, frame, "AwakeCS,StartCS,Update,Awake,OnDisable,OnDestroy"},
        {"OnEnable at the end of the frame", false, "OnEnable", nullptr, frame,
         "AwakeCS,StartCS,Update,Awake,OnEnable,OnDisable,OnDestroy"},
        {"Start at the end of the frame", false, "Start", nullptr, frame,
         "AwakeCS,StartCS,Update,Awake,OnEnable,Start,OnDisable,OnDestroy"},
        // destroyed before the end-of-frame stages, it still passes through them as it goes
        {"StartCS", false, "StartCS", nullptr, frame, "AwakeCS,StartCS,Awake,OnEnable,Start,OnDisable,OnDestroy"},
        {"Update in the first frame", false, "Update", nullptr, frame,
         "AwakeCS,StartCS,Update,Awake,OnEnable,Start,OnDisable,OnDestroy"},
        {"Update", false, "Update", nullptr, awakeThen(nextFrame), "Update,OnDisable,OnDestroy"},
        {"OnDisable from enabled = false in Update", false, "OnDisable", "Update", awakeThen(nextFrame),
         "Update,OnDisable,OnDestroy"},
        {"Awake run by a disable in the first frame", false, "Awake", nullptr,
         [this](LuaTarget& t) {
             Arm();
             t.gameObject().SetActive(true);
             t.gameObject().SetActive(false);
         },
         "AwakeCS,Awake,OnDestroy"},
        // new flow
        {"Awake (new flow)", true, "Awake", nullptr, activate, "Awake,OnDestroy"},
        {"OnEnable (new flow)", true, "OnEnable", nullptr, activate, "Awake,OnEnable,OnDisable,OnDestroy"},
        {"Start (new flow)", true, "Start", nullptr, frame, "Awake,OnEnable,Start,OnDisable,OnDestroy"},
        // outside any frame: a script chunk or the host delivers the event
        {"OnDisable from enabled = false in a chunk", false, "OnDisable", nullptr,
         awakeThen([this](LuaTarget&) { Lua("Engine.GameObject.Find('Victim'):GetComponent('LuaTarget').enabled = false"); }),
         "OnDisable,OnDestroy"},
        {"OnDisable from SetActive(false)", false, "OnDisable", nullptr,
         awakeThen([](LuaTarget& t) { t.gameObject().SetActive(false); }), "OnDisable,OnDestroy"},
        {"OnCollisionEnter", false, "OnCollisionEnter", nullptr, awakeThen([&](LuaTarget& t) { t.OnCollisionEnter(contact); }),
         "OnCollisionEnter,OnDisable,OnDestroy"},
        {"OnTriggerStay2D", false, "OnTriggerStay2D", nullptr, awakeThen([&](LuaTarget& t) { t.OnTriggerStay2D(contact); }),
         "OnTriggerStay2D,OnDisable,OnDestroy"},
        {"OnBecameVisible", false, "OnBecameVisible", nullptr, awakeThen([](LuaTarget& t) { t.OnBecameVisible(); }),
         "OnBecameVisible,OnDisable,OnDestroy"},
        {"OnBecameInvisible", false, "OnBecameInvisible", nullptr, awakeThen([](LuaTarget& t) { t.OnBecameInvisible(); }),
         "OnBecameInvisible,OnDisable,OnDestroy"},
        {"OnMouseDown", false, "OnMouseDown", nullptr, awakeThen([](LuaTarget& t) { t.OnMouseDown(); }),
         "OnMouseDown,OnDisable,OnDestroy"},
        {"OnAnimationEvent", false, "Hit", nullptr, awakeThen([](LuaTarget& t) { t.OnAnimationEvent("Hit"); }),
         "Hit,OnDisable,OnDestroy"},
        {"lua_call_fun", false, "Hit", nullptr, awakeThen([](LuaTarget& t) { t.lua_call_fun("Hit"); }), "Hit,OnDisable,OnDestroy"},
        {"InvokeLuaFunction", false, "Hit", nullptr,
         awakeThen([](LuaTarget& t) { EXPECT_TRUE(t.InvokeLuaFunction("Hit").has_value()); }), "Hit,OnDisable,OnDestroy"},
        {"InvokeLuaMethod", false, "Hit", nullptr,
         awakeThen([](LuaTarget& t) { EXPECT_TRUE(t.InvokeLuaMethod("Hit", LuaValues{t.Table()->Value()}).has_value()); }),
         "Hit,OnDisable,OnDestroy"},
    };
    for (const char* how : {"object", "component"}) {
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(c.name) + ", destroying the " + how);
            LuaTarget::UseNewEventFlow = c.newFlow;
            Lua("Events = {} Tables = {} KillIn = nil DisableIn = nil ArmKillIn = '" + std::string(c.killIn) + "' KillHow = '" +
                how + "' ArmDisableIn = " + (c.disableIn ? "'" + std::string(c.disableIn) + "'" : std::string("nil")));
            LogCapture log;
            LuaTarget& t = Asleep("Victim");
            Engine::Ref<LuaTarget> ref(&t);
            Engine::Ref<Engine::GameObject> go(&t.gameObject());
            c.drive(t);
            EXPECT_FALSE(ref) << "the target survived";
            EXPECT_EQ(static_cast<bool>(go), std::string(how) == "component") << "the object";
            Frames(2);  // nothing of it runs later
            EXPECT_EQ(TakeEvents(), c.events);
            EXPECT_EQ(log.Errors(), std::vector<std::string>{});
            // the table was handed back: its args emptied, its object references cleared
            EXPECT_EQ(Lua("local t = Tables[#Tables] return #Tables, t.args.kept == nil, t.gameObject == nil"), "1|true|true");
            if (go) Engine::DestroyImmediate(go.Get());
        }
    }
}

// A script run the host starts outside any frame (a load on demand, a reload) that destroys the
// object whose table it is making, or the component itself.
TEST_F(LuaTargetSelfDestroy, AScriptRunThatDestroysItsOwnObjectFailsTheLoad) {
    struct LoadCase {
        bool reload;     // the first load ran at creation and the host reloads, or the first load is on demand
        bool component;  // the script destroys the component, or its scene object
        const char* error;
    };
    const char* const kObjectGone = "Exception : the scene object Victim was destroyed while its script SelfDestroy ran\n";
    const char* const kTargetGone = "Exception : the LuaTarget of Victim was destroyed while its script SelfDestroy ran\n";
    const LoadCase cases[] = {
        {false, false, kObjectGone}, {false, true, kTargetGone}, {true, false, kObjectGone}, {true, true, kTargetGone}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.reload ? "reload" : "load on demand") + ", destroying the " + (c.component ? "component" : "object"));
        Lua("Events = {} Tables = {} KillIn = nil KillOnLoad = nil");
        LuaTarget& t = Asleep("Victim");
        Engine::Ref<LuaTarget> ref(&t);
        Engine::Ref<Engine::GameObject> go(&t.gameObject());
        if (c.reload) {
            t.gameObject().SetActive(true);
            ASSERT_TRUE(t.Valid());
        }
        Kelo::LuaManager::Instance().Env()->SetGlobal("KillOnLoad", go);
        Lua(std::string("KillHow = '") + (c.component ? "component" : "object") + "'");
        LogCapture log;
        if (c.reload) t.Reload();
        else EXPECT_EQ(t.Table(), nullptr);
        EXPECT_FALSE(ref);
        EXPECT_EQ(static_cast<bool>(go), c.component);
        ASSERT_FALSE(log.Errors().empty());
        EXPECT_EQ(log.Errors().back(), c.error) << testing::PrintToString(log.Texts());
        Lua("KillOnLoad = nil");
        if (go) Engine::DestroyImmediate(go.Get());
    }
}

// OnDestroy reloading its own component: refused, whether the reload would fail (leaving no table
// for the rest of the destruction) or succeed (running the script again for an object that is
// going); destruction releases the table the component had.
TEST_F(LuaTargetSelfDestroy, OnDestroyThatReloadsItsOwnComponent) {
    for (bool fails : {true, false}) {
        SCOPED_TRACE(fails ? "the reload fails" : "the reload succeeds");
        Lua(std::string("Events = {} Tables = {} FailLoad = nil KillIn = nil ReloadInDestroy = true ReloadFails = ") +
            (fails ? "true" : "false"));
        LuaTarget& t = Asleep("Victim");
        t.gameObject().SetActive(true);
        Step();
        TakeEvents();
        LogCapture log;
        Engine::Ref<LuaTarget> ref(&t);
        Engine::DestroyImmediate(&t.gameObject());
        EXPECT_FALSE(ref);
        EXPECT_EQ(TakeEvents(), "OnDisable,OnDestroy");
        EXPECT_EQ(log.Errors().size(), 1u) << testing::PrintToString(log.Texts());
        EXPECT_TRUE(log.Contains("Reload of Victim's script SelfDestroy while it is destroyed: refused"))
            << testing::PrintToString(log.Texts());
        EXPECT_EQ(Lua("local t = Tables[1] return #Tables, t.args.kept == nil, t.gameObject == nil"), "1|true|true");
        Lua("ReloadInDestroy = nil FailLoad = nil");
    }
}

}  // namespace
}  // namespace KeloTest
