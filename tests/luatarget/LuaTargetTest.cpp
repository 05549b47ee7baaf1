// LuaTarget on the real interpreter: both event flows, "args" injection, the calling rules,
// destruction and listener release, load failures, and the component as scripts see it.
#include <gtest/gtest.h>

#include "core/RuntimeRef.h"
#include "lua/LuaTarget.h"
#include "platform/assets/Material.h"
#include "platform/engine/Application.h"
#include "platform/engine/GameObject.h"
#include "platform/engine/Transform.h"
#include "tests/luatarget/TargetFixture.h"
#include "tests/support/LogCapture.h"

using Kelo::LuaValue;
using Kelo::LuaTarget;
using Kelo::LuaTargetColor;
using Kelo::LuaTargetData;
using Kelo::LuaTargetDataType;
using Kelo::LuaTargetValues;
using Kelo::LuaValues;

namespace KeloTest {
namespace {

// Drives the script component through its life on a real interpreter and compares the events its
// script records, in order, with the expected list. Loading runs the script, injects configured
// values into its args table and binds callbacks; scene events are then forwarded according to the
// stage bits and the chosen event flow; destruction calls the script one last time and clears what
// was injected. Taking the events also empties the record, so each comparison covers just what
// happened since the previous one. Most tests use the shared recording script, and the others
// store a small one of their own.
constexpr uint8_t kAllStages = (1u << LuaTarget::stateAwake) | (1u << LuaTarget::stateStart) | (1u << LuaTarget::stateEnable);

// A component with user-interface events, as buttons and toggles carry them.
class Clicker final : public Engine::Behaviour {
public:
    std::string_view TypeName() const override { return "Test.Clicker"; }
    Engine::Event<> onClick;
    Engine::Event<int, const std::string&> onValue;
    Engine::Event<> notAnOwnedEvent;  // not listed by the release below
};

// The function registered for this class further down; the component calls it for a Clicker found
// in args on destruction. An event has to be named here to be emptied, so a new event on the class
// needs a line of its own.
void ReleaseClicker(Clicker& c) {
    LuaTarget::ReleaseEvent(c.onClick);
    LuaTarget::ReleaseEvent(c.onValue);
}

using LuaTargetFlows = TargetTest;

TEST_F(LuaTargetFlows, OldFlowRunsStagesAtTheEndOfTheFrame) {
    LuaTarget& t = AddTarget("Hero", "Recorder");
    // In the old flow only AwakeCS reaches the script at once. The awake, enable and start stages
    // wait for the end of the frame, so no state bit is set yet.
    EXPECT_EQ(TakeEvents(), "AwakeCS");
    EXPECT_EQ(t.state(), 0);
    // OnEnable came before the awake stage, so it was not forwarded.
    Step();
    // The host's start and first update come earlier in the frame than the deferred stages, so a
    // script sees Update before its own Awake.
    EXPECT_EQ(TakeEvents(), "StartCS,Update,Awake,OnEnable,Start");
    EXPECT_EQ(t.state(), kAllStages);
    Step();
    EXPECT_EQ(TakeEvents(), "Update");
    t.gameObject().SetActive(false);
    t.gameObject().SetActive(true);
    // Once the stages have passed, switching the object off and on is forwarded immediately, and
    // Awake and Start are not repeated.
    EXPECT_EQ(TakeEvents(), "OnDisable,OnEnable");
}

TEST_F(LuaTargetFlows, OldFlowObjectDisabledInItsFirstFrameStillPassesItsStages) {
    LuaTarget& t = AddTarget("Hero", "Recorder");
    t.gameObject().SetActive(false);
    // Disabling first makes up the stages still due and then sends OnDisable, so the script never
    // gets OnDisable without an earlier OnEnable.
    EXPECT_EQ(TakeEvents(), "AwakeCS,Awake,OnEnable,Start,OnDisable");
    // OnDisable clears the enable bit alone; the awake and start stages stay passed for good.
    EXPECT_EQ(t.state(), kAllStages & ~(1u << LuaTarget::stateEnable));
    Frames(2);  // the end-of-frame initialisation was stopped with the routines
    EXPECT_EQ(TakeEvents(), "");
    t.gameObject().SetActive(true);
    Step();
    // OnEnable comes at once on activation, while StartCS and Update wait for the frame. Awake and
    // Start ran before the disable and do not come again.
    EXPECT_EQ(TakeEvents(), "OnEnable,StartCS,Update");
}

TEST_F(LuaTargetFlows, NewFlowRunsStagesAtOnceAndBindsTheController) {
    LuaTarget::UseNewEventFlow = true;
    LogCapture log;
    LuaTarget& t = AddTarget("Hero", "Recorder");
    EXPECT_EQ(TakeEvents(), "Awake,OnEnable");
    // The start bit is already set although the script's Start has not run; that call comes with
    // the next frame.
    EXPECT_EQ(t.state(), kAllStages);
    // The text must match the logged message letter for letter, including its spelling.
    EXPECT_TRUE(log.Contains("LoadControllder failed, not controller found"));  // no ViewMgr yet
    Step();
    EXPECT_EQ(TakeEvents(), "Start,Update");

    // GetController hands back a global table, so the next check can compare identities: the
    // script gets the controller, and the controller gets the script's table under _luatable.
    Lua("Ctrl = {} ViewMgr = { GetController = function() return Ctrl end }");
    AddTarget("Panel", "Recorder");
    EXPECT_EQ(Lua("return Last.controller == Ctrl, Ctrl._luatable == Last"), "true|true");
    // A ViewMgr without GetController answers nil: nothing is bound and nothing is logged.
    Lua("ViewMgr = {}");
    // Emptied because the first target in this test did log the message, which would make the
    // check below fail.
    log.Clear();
    AddTarget("Other", "Recorder");
    EXPECT_EQ(Lua("return Last.controller == nil"), "true");
    EXPECT_FALSE(log.Contains("LoadControllder failed, not controller found"));
}

TEST_F(LuaTargetFlows, FlowIsChosenWhenEachEventOccurs) {
    LuaTarget& t = AddTarget("Hero", "Recorder");
    TakeEvents();
    // The flag is static and read when an event occurs, not stored per component. The target woke
    // in the old flow, so its deferred stages are already queued when the new flow takes over.
    LuaTarget::UseNewEventFlow = true;
    Step();  // Start in the new flow; the old flow's end-of-frame stages still run
    // Start appears twice: once from the new flow's start event and once from the old flow's
    // queued stages.
    EXPECT_EQ(TakeEvents(), "Start,Update,Awake,OnEnable,Start");
    EXPECT_EQ(t.state(), kAllStages);
}

using LuaTargetArgs = TargetTest;

TEST_F(LuaTargetArgs, InjectsConfiguredValuesAndTheObject) {
    auto& other = Engine::GameObject::Create("Target");
    Engine::Material glow("Glow", "UI/Default");
    // One leading "!" is removed from an id: "!speed" arrives as speed, while "!!title" loses just
    // the first and arrives as "!title". An entry without a value adds no key.
    LuaTargetValues values = {
        {"count", LuaTargetData(int32_t{7})},
        {"!speed", LuaTargetData(1.5f)},
        {"!!title", LuaTargetData("Boss")},
        {"flag", LuaTargetData(true)},
        {"tint", LuaTargetData(LuaTargetDataType::Color, "FF000080")},
        {"broken", LuaTargetData(LuaTargetDataType::Color, "GG0000FF")},
        {"target", LuaTargetData(Engine::Ref<Engine::Object>(&other))},
        {"mat", LuaTargetData(Engine::Ref<Engine::Material>(&glow))},
        {"skipped", std::nullopt},
    };
    LuaTarget& t = AddTarget("Hero", "Recorder", values);
    ASSERT_TRUE(t.Valid());
    // math.type shows that an Int setting reaches Lua as an integer and not as a float.
    EXPECT_EQ(Lua("local a = Last.args return a.count, math.type(a.count), a.speed, a['!title'], a.flag"),
              "7|integer|1.5|Boss|true");
    // Hex 80 is 128, and 128 / 255 prints as 0.502.
    EXPECT_EQ(Lua("local c = Last.args.tint return c.r, c.g, c.b, string.format('%.3f', c.a)"), "1.0|0.0|0.0|0.502");
    // Unreadable colour text becomes the zero colour and the load goes on, whereas unreadable
    // integer text makes the load fail.
    EXPECT_EQ(Lua("local c = Last.args.broken return c.r + c.g + c.b + c.a"), "0.0");
    EXPECT_EQ(Lua("local a = Last.args return a.target.name, a.mat.name, a.skipped == nil, a.speed ~= nil"),
              "Target|Glow|true|true");
    // The object and its transform are set on the script's table itself, beside args and not
    // inside it.
    EXPECT_EQ(Lua("return Last.gameObject.name, Last.transform == Last.gameObject.transform"), "Hero|true");
}

TEST_F(LuaTargetArgs, WithoutAnArgsTableNothingIsInjected) {
    resources.AddScript("Bare", "Last = {} return Last");
    LogCapture log;
    LuaTarget& t = AddTarget("Hero", "Bare", {{"count", LuaTargetData(int32_t{1})}});
    EXPECT_TRUE(t.Valid());
    // Without args the values are dropped; they are not put on the script's table instead. The
    // object is still set, since that does not depend on args.
    EXPECT_EQ(Lua("return Last.args == nil, Last.count == nil, Last.gameObject.name"), "true|true|Hero");
    EXPECT_TRUE(log.Errors().empty());
}

TEST_F(LuaTargetArgs, ColourConverterIsUsedWhenSet) {
    // The hook replaces the default conversion of colours. Adding 0.5 rounds before the cast cuts
    // off the fraction: hex 40 is 64, so the alpha comes back as 64.
    LuaTarget::ColorToLua = [](const LuaTargetColor& c) { return LuaValue(std::string("rgba:") + std::to_string(int(c.a * 255 + 0.5f))); };
    AddTarget("Hero", "Recorder", {{"tint", LuaTargetData(LuaTargetDataType::Color, "00000040")}});
    EXPECT_EQ(Lua("return Last.args.tint"), "rgba:64");
}

// A null source means that no module is stored under the name. The expected text ends with a
// newline because that is part of the logged message.
struct LoadFailure {
    const char* script;      // module name; empty: none stored
    const char* source;
    const char* expected;    // the "Exception : " line
};

TEST_F(LuaTargetArgs, LoadFailuresLeaveTheComponentInert) {
    // The cases fail at successive points: no module, a result that is no table, source that does
    // not compile, and a good table whose injection fails. A syntax error gives the same message
    // as a missing module.
    const LoadFailure cases[] = {
        {"Missing", nullptr, "Exception : lua file Missing need return table type\n"},
        {"Number", "return 42", "Exception : lua file Number convert to table type failed\n"},
        {"Broken", "return {", "Exception : lua file Broken need return table type\n"},
        {"BadInt", "return { args = {} }", "Exception : LuaTargetData: 'x1' is not a 32-bit integer\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.script);
        if (c.source) resources.AddScript(c.script, c.source);
        LogCapture log;
        // All the cases carry the same bad integer, but only the last reaches injection and
        // reports it; the others fail before any value is read.
        LuaTarget& t = AddTarget("Hero", c.script, {{"n", LuaTargetData(LuaTargetDataType::Int, "x1")}});
        EXPECT_FALSE(t.Valid());
        EXPECT_TRUE(log.Contains(std::string("Hero Exception occurs on : ") + c.script));
        EXPECT_TRUE(log.Contains(c.expected)) << ::testing::PrintToString(log.Errors());
        // A failed load leaves a component that can still be called: methods answer none and no
        // callback is bound, so frames and destruction pass without touching a script.
        EXPECT_FALSE(t.InvokeLuaMethod("Anything", {}).has_value());
        for (const auto& field : LuaTarget::kBoundFields) EXPECT_FALSE(t.IsBound(field)) << field;
        Step();
        // Destroyed before the next case, which also takes a component that never loaded through
        // its teardown.
        Engine::DestroyImmediate(&t.gameObject());
    }
    EXPECT_EQ(TakeEvents(), "");
}

TEST_F(LuaTargetArgs, WithoutARegisteredInterpreterTheLoadFails) {
    // The interpreter is looked up when the script loads, so it has to be cleared before the
    // target is added.
    Kelo::RuntimeRef::SetLuaEnv(nullptr);
    LogCapture log;
    LuaTarget& t = AddTarget("Hero", "Recorder");
    EXPECT_FALSE(t.Valid());
    EXPECT_TRUE(log.Contains("Exception : RuntimeRef.LuaEnv is not set\n"));
    EXPECT_EQ(TakeEvents(), "");
}

using LuaTargetCalls = TargetTest;

TEST_F(LuaTargetCalls, ContactAndTriggerEventsWaitForTheAwakeStage) {
    LuaTarget& t = AddTarget("Hero", "Recorder");
    TakeEvents();
    t.OnCollisionEnter(LuaValue(int64_t{1}));
    t.OnTriggerEnter2D(LuaValue(std::string("wall")));
    t.OnBecameVisible();  // visibility needs no stage
    // The contact and the trigger arrived before the awake stage and reached no script function,
    // though the component was loaded.
    EXPECT_EQ(TakeEvents(), "OnBecameVisible");
    Step();
    TakeEvents();
    using Entry = void (LuaTarget::*)(const LuaValue&);
    // Pointers to the entry points let one loop call them all, and the name beside each shows that
    // it reaches the script function of the same name.
    const std::pair<Entry, const char*> entries[] = {
        {&LuaTarget::OnCollisionEnter, "OnCollisionEnter"},     {&LuaTarget::OnCollisionExit, "OnCollisionExit"},
        {&LuaTarget::OnCollisionStay, "OnCollisionStay"},       {&LuaTarget::OnCollisionEnter2D, "OnCollisionEnter2D"},
        {&LuaTarget::OnCollisionExit2D, "OnCollisionExit2D"},   {&LuaTarget::OnCollisionStay2D, "OnCollisionStay2D"},
        {&LuaTarget::OnTriggerEnter, "OnTriggerEnter"},         {&LuaTarget::OnTriggerExit, "OnTriggerExit"},
        {&LuaTarget::OnTriggerStay, "OnTriggerStay"},           {&LuaTarget::OnTriggerEnter2D, "OnTriggerEnter2D"},
        {&LuaTarget::OnTriggerExit2D, "OnTriggerExit2D"},       {&LuaTarget::OnTriggerStay2D, "OnTriggerStay2D"},
    };
    std::string expected;
    for (const auto& [entry, name] : entries) {
        (t.*entry)(LuaValue(int64_t{3}));
        // The script records its argument after a colon, for example OnCollisionEnter:3, which
        // shows that the value was passed on unchanged.
        expected += (expected.empty() ? "" : ",") + std::string(name) + ":3";
    }
    t.OnBecameInvisible();
    EXPECT_EQ(TakeEvents(), expected + ",OnBecameInvisible");
}

TEST_F(LuaTargetCalls, BoundCallbacksAreReadOnceButPointerAndAnimationLookUpEachTime) {
    LuaTarget& t = AddTarget("Hero", "Recorder");
    Step();
    TakeEvents();
    // Replaced after loading: the new Update is ignored because the old function is already bound,
    // while the new OnMouseDown and Jump are found because they are looked up by name at the call.
    Lua("Last.Update = function() Events[#Events + 1] = 'NewUpdate' end "
        "Last.OnMouseDown = function(self) Events[#Events + 1] = 'NewMouseDown' end "
        "Last.Jump = function(self) Events[#Events + 1] = 'Jump:' .. tostring(self == Last) end");
    Step();
    t.OnMouseDown();
    t.OnAnimationEvent("Jump");
    t.lua_call_fun("Jump");
    // An unknown name is passed over: nothing is recorded and no error comes out.
    t.lua_call_fun("NoSuchFunction");
    // Jump:true shows that the script's own table is passed as self by both ways of calling by
    // name.
    EXPECT_EQ(TakeEvents(), "Update,NewMouseDown,Jump:true,Jump:true");
}

TEST_F(LuaTargetCalls, NothingRunsAfterTheQuitNotice) {
    resources.AddScript("Quitter", R"lua(
        local T = { args = {} }
        function T.Update(self) Events[#Events + 1] = 'Update' end
        function T.OnDestroy(self) Events[#Events + 1] = 'OnDestroy' end
        function T.OnMouseDown(self) Events[#Events + 1] = 'OnMouseDown' end
        function T.Add(self, a, b) return a + b end
        Last = T
        return T)lua");
    LuaTarget& t = AddTarget("Hero", "Quitter");
    Frames(2);
    // Shows that the script is running normally, so the silence after the quit notice cannot come
    // from a script that never loaded.
    EXPECT_EQ(TakeEvents(), "Update,Update");
    t.OnApplicationQuit();
    EXPECT_TRUE(t.appQuitting());
    Step();
    t.OnMouseDown();
    // Add exists and would answer 3; after the quit notice the call answers none, the same as for
    // a missing method.
    EXPECT_FALSE(t.InvokeLuaMethod("Add", {LuaValue(int64_t{1}), LuaValue(int64_t{2})}).has_value());
    Engine::DestroyImmediate(&t.gameObject());
    // The frame, the pointer event and OnDestroy were all suppressed, so a script cannot rely on
    // OnDestroy when the application quits.
    EXPECT_EQ(TakeEvents(), "");
    // The table is still released.
    EXPECT_EQ(Lua("return Last.gameObject == nil"), "true");
}

TEST_F(LuaTargetCalls, InvokeLuaMethodCatchesAndAnswersNone) {
    resources.AddScript("Calc", R"lua(
        local T = { args = {}, notAFunction = 5 }
        function T.Add(self, a, b) return a + b, "sum" end
        function T.Fail(self) error("boom") end
        function T.Echo(self, text) return self == Last, text end
        Last = T
        return T)lua");
    LuaTarget& t = AddTarget("Hero", "Calc");
    // The arguments are passed exactly as listed and no self is added. The leading nil takes that
    // place; without it 2 would land in self and the addition would fail.
    auto sum = t.InvokeLuaMethod("Add", {LuaValue{}, LuaValue(int64_t{2}), LuaValue(int64_t{3})});
    ASSERT_TRUE(sum.has_value());
    ASSERT_EQ(sum->size(), 2u);
    EXPECT_EQ(std::get<int64_t>((*sum)[0].Raw()), 5);
    EXPECT_EQ(std::get<std::string>((*sum)[1].Raw()), "sum");

    // This form puts the script's table in front of the arguments, which is why Echo finds self
    // equal to Last.
    auto echo = t.InvokeLuaFunction("Echo", "hello");
    ASSERT_TRUE(echo.has_value());
    EXPECT_EQ(std::get<bool>((*echo)[0].Raw()), true);
    EXPECT_EQ(std::get<std::string>((*echo)[1].Raw()), "hello");

    LogCapture log;
    // The error raised in the script is caught and logged once, and the caller just gets an empty
    // result.
    EXPECT_FALSE(t.InvokeLuaFunction("Fail").has_value());
    ASSERT_EQ(log.Errors().size(), 1u);
    EXPECT_NE(log.Errors()[0].find("boom"), std::string::npos);
    // A field that is no function is treated like a missing one, and the static form below also
    // accepts a null table.
    EXPECT_FALSE(t.InvokeLuaMethod("notAFunction", {}).has_value());
    EXPECT_FALSE(t.InvokeLuaMethod("missing", {}).has_value());
    EXPECT_FALSE(LuaTarget::CallLuaTargetMethod(nullptr, "Add", {}).has_value());
}

TEST_F(LuaTargetCalls, ReloadRunsTheScriptAgainAndKeepsTheBoundCallbacks) {
    // The event carries two numbers: mine is fixed inside the function when the chunk runs, and
    // load is read from the table passed at the call. Together they tell which run the function
    // and the table each come from.
    resources.AddScript("Counted", R"lua(
        Loads = (Loads or 0) + 1
        local T = { args = {}, load = Loads }
        local mine = Loads
        function T.Update(self) Events[#Events + 1] = 'Update' .. mine .. ':' .. self.load end
        Last = T
        return T)lua");
    LuaTarget& t = AddTarget("Hero", "Counted", {{"n", LuaTargetData(int32_t{4})}});
    Step();
    EXPECT_EQ(TakeEvents(), "Update1:1");
    // The first table is kept under another name so that the reloaded one can be told apart from
    // it.
    Lua("First = Last");
    t.Reload();
    // The reload also repeats the injection: the new table has its args value and its object.
    EXPECT_EQ(Lua("return Loads, Last ~= First, Last.args.n, Last.gameObject.name"), "2|true|4|Hero");
    Step();
    // The first table's function runs, with the new table.
    EXPECT_EQ(TakeEvents(), "Update1:2");
}

TEST_F(LuaTargetCalls, TableLoadsOnDemand) {
    auto& go = Engine::GameObject::Create("Sleeper");
    // Deactivated before the component is added, so waking does not load the script and the load
    // has to come from the first request for the table.
    go.SetActive(false);  // never woken
    auto& t = go.AddComponent<LuaTarget>();
    t.luaFilename = "Recorder";
    EXPECT_FALSE(t.Valid());
    // Asking for the table is what triggers the load, and the callbacks are bound as part of it.
    // Valid does not trigger it, as the check above shows.
    ASSERT_NE(t.Table(), nullptr);
    EXPECT_TRUE(t.Valid());
    EXPECT_TRUE(t.IsBound("Update"));
    EXPECT_TRUE(t.IsBound("OnMouseDown"));
    EXPECT_FALSE(t.IsBound("NoSuch"));
    // Loading on demand calls none of the script's events; not even AwakeCS runs, because the
    // object never woke.
    EXPECT_EQ(TakeEvents(), "");
}

using LuaTargetDestruction = TargetTest;

TEST_F(LuaTargetDestruction, CallsOnDestroyAndReleasesTheTable) {
    auto& other = Engine::GameObject::Create("Other");
    LuaTarget& t = AddTarget("Hero", "Recorder",
                             {{"count", LuaTargetData(int32_t{7})}, {"target", LuaTargetData(Engine::Ref<Engine::Object>(&other))}});
    Step();
    TakeEvents();
    // A key the script added itself, not a configured one, to show that args is emptied
    // completely.
    Lua("Last.args.extra = 'x'");
    Engine::Destroy(&t.gameObject());
    Step();
    // Destroy takes effect later in the frame, so the script still gets one Update before it is
    // disabled and destroyed.
    EXPECT_EQ(TakeEvents(), "Update,OnDisable,OnDestroy");
    EXPECT_EQ(Lua("local n = 0 for _ in pairs(Last.args) do n = n + 1 end return n, Last.gameObject == nil, Last.transform == nil"),
              "0|true|true");
}

TEST_F(LuaTargetDestruction, DestroyedBeforeItsFirstFrameStillRunsItsStages) {
    LuaTarget& t = AddTarget("Hero", "Recorder");
    Engine::DestroyImmediate(&t.gameObject());
    // As when disabling in the first frame, the stages still due are run first, so OnDestroy
    // always follows an Awake here. OnDisable comes between them.
    EXPECT_EQ(TakeEvents(), "AwakeCS,Awake,OnEnable,Start,OnDisable,OnDestroy");
}

TEST_F(LuaTargetDestruction, AFailingDestroyFunctionStillReleases) {
    resources.AddScript("BadEnd", R"lua(
        local T = { args = { keep = 1 } }
        function T.OnDestroy(self) error("cannot say goodbye") end
        Last = T
        return T)lua");
    LuaTarget& t = AddTarget("Hero", "BadEnd");
    LogCapture log;
    Engine::DestroyImmediate(&t.gameObject());
    ASSERT_FALSE(log.Errors().empty());
    EXPECT_NE(log.Errors()[0].find("cannot say goodbye"), std::string::npos);
    // The error is logged and the release continues, so args and the object reference are cleared
    // although the script's own cleanup stopped halfway.
    EXPECT_EQ(Lua("return Last.args.keep == nil, Last.gameObject == nil"), "true|true");
}

TEST_F(LuaTargetDestruction, ReleasesUserInterfaceListenersOfArgsValues) {
    // The release function is registered by component type. Without it the component would have no
    // way to know which events a Clicker carries.
    LuaTarget::AddEventOwner<Clicker>(ReleaseClicker);
    auto& a = Engine::GameObject::Create("A").AddComponent<Clicker>();
    auto& b = Engine::GameObject::Create("B").AddComponent<Clicker>();
    auto& c = Engine::GameObject::Create("C").AddComponent<Clicker>();
    int calls = 0;
    for (Clicker* k : {&a, &b, &c}) {
        k->onClick.Add([&] { ++calls; });
        k->onValue.Add([&](int, const std::string&) { ++calls; });
        k->notAnOwnedEvent.Add([&] { ++calls; });
    }
    // The button is stored as a plain object reference, so its real type has to be recognised when
    // the listeners are released.
    LuaTarget& t = AddTarget("Panel", "Recorder", {{"button", LuaTargetData(Engine::Ref<Engine::Object>(&a))}});
    // A list of objects (as host arrays reach Lua) is walked too; C stays out of args.
    auto args = t.Table()->Get<std::string, std::shared_ptr<Kelo::ILuaTable>>("args");
    ASSERT_NE(args, nullptr);
    Lua("Last.args.list = {}");
    auto list = args->Get<std::string, std::shared_ptr<Kelo::ILuaTable>>("list");
    ASSERT_NE(list, nullptr);
    list->Set(int64_t{1}, Engine::Ref<Engine::Object>(&b));
    // A reference to an object that is destroyed before the target is. The walk through args has
    // to get past it and still release the others.
    args->Set(std::string("destroyed"), Engine::Ref<Engine::Object>(&Engine::GameObject::Create("Gone")));
    Engine::DestroyImmediate(Engine::GameObject::Find("Gone"));

    Engine::DestroyImmediate(&t.gameObject());
    // The first button sits directly in args and the second inside a nested list; both lose the
    // listeners of their two listed events.
    EXPECT_EQ(a.onClick.Count() + a.onValue.Count(), 0u);
    EXPECT_EQ(b.onClick.Count() + b.onValue.Count(), 0u);
    // The third button was never in args, so it keeps one listener on each of the two events.
    EXPECT_EQ(c.onClick.Count() + c.onValue.Count(), 2u);
    // An event the release function does not name keeps its listener, even on a button that was
    // released.
    EXPECT_EQ(a.notAnOwnedEvent.Count(), 1u);
    EXPECT_EQ(calls, 0);  // released lists invoke nobody
    EXPECT_EQ(Lua("return Last.args.button == nil, Last.args.list == nil"), "true|true");
}

TEST_F(LuaTargetDestruction, ReleaseEventEmptiesThenInvokesWithEmptyArguments) {
    Engine::Event<int, const std::string&> e;
    int seen = -1;
    e.Add([&](int v, const std::string&) { seen = v; });
    LuaTarget::ReleaseEvent(e);
    EXPECT_TRUE(e.Empty());
    // The list is emptied before the event is invoked, so the listener never runs. The start value
    // -1 would show a call, since an empty int argument would have set it to 0.
    EXPECT_EQ(seen, -1);
}

using LuaTargetScripts = TargetTest;

TEST_F(LuaTargetScripts, ScriptsReachTheComponentThroughItsBinding) {
    resources.AddScript("Calc", R"lua(
        local T = { args = {} }
        function T.Add(self, a, b) return a + b end
        function T.Hit(self) Events[#Events + 1] = 'Hit' end
        return T)lua");
    AddTarget("Hero", "Calc");
    // From Lua the argument list is a table and the results come back as one, so the first result
    // is at index 1. The script's table is passed by hand to fill self.
    EXPECT_EQ(Lua("local t = Engine.GameObject.Find('Hero'):GetComponent('LuaTarget') "
                  "return t.luaFilename, t.Valid, t.Table.gameObject.name, t:InvokeLuaMethod('Add', {t.Table, 2, 3})[1]"),
              "Calc|true|Hero|5");
    Lua("local t = Engine.GameObject.Find('Hero'):GetComponent('LuaTarget') t:lua_call_fun('Hit') t:OnAnimationEvent('Hit')");
    EXPECT_EQ(TakeEvents(), "Hit,Hit");
    // The static call works on any Lua table and needs no component: the empty table stands in for
    // self and 21 is doubled to 42.
    EXPECT_EQ(Lua("return Kelo.LuaTarget.ArgsName, Kelo.LuaTarget.UseNewEventFlow, "
                  "Kelo.LuaTarget.CallLuaTargetMethod({f = function(s, x) return x * 2 end}, 'f', {{}, 21})[1]"),
              "args|false|42");
    // Scripts can ask for the component by its short name because this entry leads from it to the
    // full type name.
    EXPECT_EQ(Lua("return Types.LuaTarget[1]"), "Kelo.LuaTarget");
}

}  // namespace
}  // namespace KeloTest
