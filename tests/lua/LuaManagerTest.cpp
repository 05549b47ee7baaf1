// The Lua manager on its own: attach and free, the loaders, every run operation and its messages,
// the entry points, the cached callbacks and the configuration script.
#include <gtest/gtest.h>

#include "core/LuaAdapters.h"
#include "platform/engine/Scene.h"
#include "platform/engine/Transform.h"
#include "platform/lua/LuaTable.h"
#include "tests/lua/LuaTestSupport.h"

using namespace Kelo;
using Engine::LogType;
using Strings = std::vector<std::string>;
using KeloTest::LuaHostTest;

namespace {

// LoadConfig turns "VeskConfig/VeskConfig.lua" into this path, so putting or removing this one
// asset decides what the configuration load finds.
constexpr const char* kConfigAsset = "assets/toolgen/veskconfigscripts/VeskConfig/VeskConfig.bytes";

// Each run counts itself; the entry points record their calls.
constexpr const char* kMain = R"(
runs = (runs or 0) + 1
calls = calls or {}
function Init() calls[#calls + 1] = "Init" end
function Free() calls[#calls + 1] = "Free" end
function Quit() calls[#calls + 1] = "Quit" end
)";

// Makes one comparable text from a result list, so 42 and "hero" become "42,hero". A value that
// has no text form is shown by its description.
std::string Joined(const std::vector<Engine::Lua::LuaValue>& values) {
    std::string out;
    for (const auto& v : values) out += (out.empty() ? "" : ",") + (v.ToString() ? *v.ToString() : v.Describe());
    return out;
}

}  // namespace

// Nothing is attached in advance, so a test can also drive the manager before it has an
// interpreter; those that need one call Attach themselves. Outcomes are read from the log, from
// the load counts of the in-memory resources and from globals the scripts leave behind.
class LuaManagerTest : public LuaHostTest {};

TEST_F(LuaManagerTest, AttachLogsAndTakesTheSharedInterpreter) {
    LuaManager& m = Attach();
    EXPECT_TRUE(log.Contains("[LuaManager] Init"));
    EXPECT_TRUE(log.Contains("[LuaManager] LuaEnv Start"));
    ASSERT_TRUE(m.Env());
    // The manager takes the shared interpreter and does not make a private one, which is why
    // modules loaded before attaching are still there afterwards.
    EXPECT_EQ(m.Env(), Engine::Lua::LuaEnv::SharedIfAny());
    auto adapter = LuaManager::SharedLuaEnv();
    EXPECT_EQ(adapter->LuaState(), m.Env()->State());
    EXPECT_EQ(LuaManager::SharedLuaEnv(), adapter);  // the same object while the interpreter lasts
    // both built-in modules and the start-up catalogue are there
    auto r = Run(R"(return type(require("rapidjson").encode), type(require("pb")), Types.Transform[1], Types.Transforms[1])");
    // The first element of a Types entry is the type's full name, and the plural entry stands for
    // the array type.
    EXPECT_EQ(Joined(r), "function,table,Engine.Transform,Engine.Transform[]");
}

TEST_F(LuaManagerTest, ScriptLoaderMapsModuleNamesAndRefusesWhileExiting) {
    PutScript("core.util", "return { twice = function(x) return 2 * x end }");
    PutScript("Game.Hero", "return { name = 'hero' }");
    LuaManager& m = Attach();
    // Two path rules are at work: a "core." module is read from the corescripts folder, other
    // modules from gamescripts with the path in lower case.
    EXPECT_EQ(Joined(Run("return require('core.util').twice(21), require('Game.Hero').name")), "42,hero");
    EXPECT_EQ(resources.Loads("assets/toolgen/corescripts/util.bytes"), 1u);

    // The script does exist, so the failing require below can only come from the exit state.
    PutScript("Game.Late", "return 1");
    auto env = m.Env();  // kept: the active scene is not "Main", so freeing does not dispose it
    m.Free();
    EXPECT_TRUE(m.IsExiting());
    EXPECT_FALSE(env->Disposed());
    // The shared slot is emptied even though the interpreter is still open through the pointer
    // held here.
    EXPECT_EQ(Engine::Lua::LuaEnv::SharedIfAny(), nullptr);
    EXPECT_TRUE(log.Contains("[LuaManager] LuaEnv Free"));
    EXPECT_TRUE(log.Contains("[LuaManager] Free"));
    try {
        env->DoString("return require('Game.Late')", "test");
        // This ends the test without throwing, so the catch below sees nothing but Lua's own
        // error.
        FAIL() << "require succeeded while exiting";
    } catch (const Engine::Lua::LuaException& e) {
        EXPECT_NE(e.Message().find("module 'Game.Late' not found"), std::string::npos) << e.Message();
    }
    // No load at all was counted: the loader refuses before it asks for the asset.
    EXPECT_EQ(resources.Loads("assets/toolgen/gamescripts/game/late.bytes"), 0u);
    // a later request gets a new interpreter
    EXPECT_NE(LuaManager::SharedEnv(), env);
}

// Free disposes the interpreter only while the active scene is named "Main", so that scene is
// loaded first. Disposal is then tried twice, once with only the manager's own cached callback and
// once with a callback the host still holds.
TEST_F(LuaManagerTest, FreeingInTheMainSceneDisposesUnlessCallbacksAreHeld) {
    Engine::SceneManager::RegisterScene(1, "Main", [](Engine::Scene&) {});
    Engine::SceneManager::LoadScene(1);
    Step();
    LuaManager& m = Attach();
    auto env = m.Env();
    // the cached click callback does not keep the interpreter alive
    Run("function ON_POINTER_CLICK() end");
    // This fills the manager's cache with a Lua function. Free has to let go of it before
    // disposing, or the disposal would be refused as it is for the held callback further down.
    ASSERT_TRUE(m.GetClickAction());
    m.Free();
    EXPECT_TRUE(env->Disposed());
    EXPECT_TRUE(log.Errors().empty());

    LuaManager& again = Attach();
    auto env2 = again.Env();
    // The first interpreter is still held by env, so the new one cannot pass this check by reusing
    // its address.
    ASSERT_NE(env2, env);
    Run("function f() end");
    // This delegate stays alive across the Free below, and it is what makes the disposal fail.
    auto held = env2->GetGlobal<Engine::Delegate<void()>>("f");  // a Lua callback the host holds
    ASSERT_TRUE(held && *held);
    again.Free();
    // The refused disposal is logged as one error and does not stop Free, which still reports the
    // interpreter as released.
    EXPECT_FALSE(env2->Disposed());
    auto errors = log.Errors();
    ASSERT_EQ(errors.size(), 1u);
    // Here and below, rfind with position 0 compared to 0 means "starts with", leaving the
    // changeable rest of the message open.
    EXPECT_EQ(errors[0].rfind("LuaEnv Dispose InvalidOperationException Exception: ", 0), 0u) << errors[0];
    EXPECT_TRUE(log.Contains("[LuaManager] LuaEnv Free"));
}

// Manager() is used without Attach. The run operations then each log an error that names the
// operation, while the entry points and notices stay silent.
TEST_F(LuaManagerTest, RunsWithoutAnInterpreterReportAndAnswerNone) {
    LuaManager& m = Manager();
    EXPECT_TRUE(m.SimpleDoString(std::string_view("return 1"), "x").empty());
    // The byte vector picks the other overload, which reports itself as "bytes" in the log.
    EXPECT_TRUE(m.SimpleDoString(std::vector<uint8_t>{'r'}, "x").empty());
    EXPECT_TRUE(m.SimpleDoScript("Main").empty());
    EXPECT_TRUE(m.SafeDoScript("Main").empty());
    EXPECT_EQ(log.Texts(LogType::Error),
              (Strings{"[LuaManager] SimpleDoStringCommon(text) luaEnv is null",
                       "[LuaManager] SimpleDoStringCommon(bytes) luaEnv is null",
                       "[LuaManager] SimpleDoScript luaEnv is null",
                       "[LuaManager] SafeDoScript luaEnv needs to be initialized"}));
    log.Clear();
    // These can be reached before the environment has loaded, for instance when the program stops
    // early, so having no interpreter is no error for them.
    m.RunScriptMain();
    m.RunScriptFree();
    m.RunScriptQuit();
    m.Tick();
    m.OnFocus(true);
    m.OnPause(true);
    EXPECT_TRUE(m.CallFunction("Init", {}).empty());
    EXPECT_EQ(m.GetString("anything"), "");
    EXPECT_FALSE(m.GetClickAction());
    EXPECT_FALSE(m.TextStyleAction());
    // The variable starts out non-null so that "left unchanged" can be told from "reset to none".
    std::shared_ptr<ILuaFunction> action = std::make_shared<LuaFunctionAdapter>(Engine::Lua::LuaFunction());
    auto before = action;
    EXPECT_FALSE(m.GetFunction("Game", "Tick", action));
    EXPECT_EQ(action, before);
    EXPECT_TRUE(log.Texts().empty());
}

TEST_F(LuaManagerTest, RunsReturnTypedResultsAndLogFailures) {
    LuaManager& m = Attach();
    // The literal decides the kind: 3 arrives as int64_t and 3.0 as double. The nil in the middle
    // keeps its place, so five results are counted.
    LuaValues r = m.SimpleDoString(std::string_view("return 3, 3.0, 'x', nil, true"), "chunk");
    ASSERT_EQ(r.size(), 5u);
    EXPECT_EQ(std::get<int64_t>(r[0].Raw()), 3);
    EXPECT_EQ(std::get<double>(r[1].Raw()), 3.0);
    EXPECT_EQ(std::get<std::string>(r[2].Raw()), "x");
    EXPECT_TRUE(r[3].IsNil());
    EXPECT_TRUE(std::get<bool>(r[4].Raw()));
    std::string bytes = "return 'from bytes'";
    r = m.SimpleDoString(std::vector<uint8_t>(bytes.begin(), bytes.end()), "bytes");
    ASSERT_EQ(r.size(), 1u);
    EXPECT_EQ(std::get<std::string>(r[0].Raw()), "from bytes");

    // The number of errors must match exactly, but each is compared only by its start, so
    // tracebacks may change.
    struct Case {
        const char* what;
        std::function<LuaValues()> run;
        Strings errorsStartWith;
    };
    PutScript("Broken", "local x = nil; return x.y");
    // The simple runs log one error each. The guarded run logs two, first the message with its
    // traceback and then the script's name. Scripts run under the chunk name "chunk", so only that
    // second line tells which script failed.
    const Case cases[] = {
        {"text", [&] { return m.SimpleDoString(std::string_view("error('boom')"), "named"); },
         {"[LuaManager] LuaEnv exception : [string \"named\"]:1: boom\nstack traceback:"}},
        {"syntax", [&] { return m.SimpleDoString(std::string_view("return +"), "bad"); },
         {"[LuaManager] LuaEnv exception : [string \"bad\"]:1: unexpected symbol"}},
        {"script", [&] { return m.SimpleDoScript("Broken"); },
         {"[LuaManager] LuaEnv exception : [string \"chunk\"]:1: attempt to index a nil value"}},
        {"missing script", [&] { return m.SimpleDoScript("Nowhere"); },
         {"[LuaManager] LuaEnv exception : the script asset assets/toolgen/gamescripts/nowhere.bytes is missing\n"}},
        {"guarded", [&] { return m.SafeDoScript("Broken"); },
         {"[LuaManager] SafeDoScript an exception occurred : [string \"chunk\"]:1: attempt to index a nil value (local 'x')\n stack traceback:",
          "Broken"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Clearing first keeps the errors of one case out of the count of the next.
        log.Clear();
        EXPECT_TRUE(c.run().empty());
        Strings errors = log.Errors();
        ASSERT_EQ(errors.size(), c.errorsStartWith.size());
        for (size_t i = 0; i < errors.size(); ++i)
            EXPECT_EQ(errors[i].rfind(c.errorsStartWith[i], 0), 0u) << errors[i];
    }
}

// Each entry point loads and runs the main script again, then calls the global of its name.
// Globals last between the runs, so kMain's counters add up instead of starting over.
TEST_F(LuaManagerTest, EntryPointsRerunMainBeforeTheirGlobal) {
    PutScript("Main", kMain);
    LuaManager& m = Attach();
    m.RunScriptMain();
    m.RunScriptFree();
    m.RunScriptQuit();
    // Three entry points mean three runs of the chunk, with the calls recorded in order.
    EXPECT_EQ(Joined(Run("return runs, table.concat(calls, ' ')")), "3,Init Free Quit");
    // The count of three shows that the script is fetched anew each time and not kept.
    EXPECT_EQ(resources.Loads("assets/toolgen/gamescripts/main.bytes"), 3u);

    // a main script that fails to load still leaves the global from the earlier run to call
    resources.Remove(LuaManager::updateScriptPath("Main"));
    log.Clear();
    // The chunk no longer runs, so runs stays at 3, but the Free defined earlier is still a global
    // and is called once more.
    m.RunScriptFree();
    EXPECT_EQ(Joined(Run("return runs, table.concat(calls, ' ')")), "3,Init Free Quit Free");
    EXPECT_EQ(log.Errors().size(), 2u);  // the guarded run's two lines

    // a missing entry point does nothing
    Run("Quit = nil");
    // The main script is still missing at this point, which matters: a successful rerun would
    // define Quit again.
    m.RunScriptQuit();
    EXPECT_EQ(Joined(Run("return table.concat(calls, ' ')")), "Init Free Quit Free");
}

// Two kinds of failure are treated differently. An error while the main script loads is logged and
// passed over, but one raised by the entry function itself is thrown to the caller, who must be
// ready to catch it.
TEST_F(LuaManagerTest, ErrorsOfEntryPointsReachTheCallerWithTheirTraceback) {
    PutScript("Main", "function Init() error('no init today') end");
    LuaManager& m = Attach();
    try {
        m.RunScriptMain();
        FAIL() << "Init's error was swallowed";
    } catch (const Engine::Lua::LuaException& e) {
        EXPECT_NE(std::string(e.what()).find("no init today"), std::string::npos) << e.what();
        // The traceback is kept apart from the message and names the function that raised.
        EXPECT_NE(e.Traceback().find("stack traceback:"), std::string::npos) << e.Traceback();
        EXPECT_NE(e.Traceback().find("Init"), std::string::npos) << e.Traceback();
    }
}

TEST_F(LuaManagerTest, FocusAndPauseReachTheirGlobals) {
    LuaManager& m = Attach();
    m.OnFocus(true);  // no globals yet: nothing happens
    Run(R"(seen = {}
function AppOnFocus(f) seen[#seen + 1] = "focus " .. tostring(f) end
function AppOnPause(p) seen[#seen + 1] = "pause " .. tostring(p) end)");
    // The flags run false, true, true, false, so a negated value or a mix-up of the two notices
    // would show.
    m.OnFocus(false);
    m.OnPause(true);
    m.OnFocus(true);
    m.OnPause(false);
    EXPECT_EQ(Joined(Run("return table.concat(seen, ', ')")), "focus false, pause true, focus true, pause false");
}

// The two callbacks are cached by different rules. A click lookup that finds nothing is
// remembered, while a style lookup that finds nothing is tried again on the next request.
TEST_F(LuaManagerTest, ClickCallbackIsLookedUpOnceStyleCallbackUntilFound) {
    LuaManager& m = Attach();
    // This first request fixes the click callback as none for as long as the manager stays
    // attached.
    EXPECT_FALSE(m.GetClickAction());
    EXPECT_FALSE(m.TextStyleAction());
    Run(R"(clicked, styled = {}, {}
function ON_POINTER_CLICK(control, name) clicked[#clicked + 1] = control.gameObject.name .. ":" .. name end
function ON_TEXT_STYLE_CHANGE(label, style) styled[#styled + 1] = style end)");
    EXPECT_FALSE(m.GetClickAction());  // cached as none
    auto style = m.TextStyleAction();
    ASSERT_TRUE(style);
    auto& button = Engine::GameObject::Create("OkButton");
    // The host passes a transform, and the script reaches the object's name through
    // control.gameObject.
    style(&button.transform(), "bold");
    EXPECT_EQ(Joined(Run("return styled[1]")), "bold");

    // attached again: looked up afresh
    m.Free();
    Attach();
    // The script has to be run again, because attaching after Free brings a new interpreter
    // without the earlier globals.
    Run(R"(clicked = {}
function ON_POINTER_CLICK(control, name) clicked[#clicked + 1] = control.gameObject.name .. ":" .. name end)");
    auto click = m.GetClickAction();
    ASSERT_TRUE(click);
    click(&button.transform(), "ok");
    EXPECT_EQ(Joined(Run("return clicked[1]")), "OkButton:ok");
}

// The return value tells only whether the table was found. A missing table gives false and leaves
// the output alone; a missing field gives true and sets the output to none. Callers need to check
// both before calling.
TEST_F(LuaManagerTest, GetFunctionTakesTableFields) {
    LuaManager& m = Attach();
    std::shared_ptr<ILuaFunction> action = std::make_shared<LuaFunctionAdapter>(Engine::Lua::LuaFunction());
    auto before = action;
    EXPECT_FALSE(m.GetFunction("Game", "Tick", action));  // no such table: unchanged
    EXPECT_EQ(action, before);
    Run("Game = { n = 0, Tick = function(step) Game.n = Game.n + (step or 1) return Game.n end }");
    EXPECT_TRUE(m.GetFunction("Game", "Missing", action));  // no such field: none
    EXPECT_EQ(action, nullptr);
    ASSERT_TRUE(m.GetFunction("Game", "Tick", action));
    ASSERT_TRUE(action);
    // The step of 5 is added to n = 0, so the call returns 5.
    LuaValues r = action->Call({int64_t{5}});
    ASSERT_EQ(r.size(), 1u);
    EXPECT_EQ(std::get<int64_t>(r[0].Raw()), 5);
    // The same Lua function can be taken as a typed delegate. Called without arguments it falls
    // back to a step of 1, which brings n from 5 to 6, and its return value is dropped.
    Engine::Delegate<void()> tick;
    ASSERT_TRUE(m.GetFunction("Game", "Tick", tick));
    tick();
    EXPECT_EQ(Joined(Run("return tostring(Game.n)")), "6");
}

TEST_F(LuaManagerTest, GlobalsAndScriptQueries) {
    PutScript("core.util", "return {}");
    LuaManager& m = Attach();
    Run("title = 'Kelo'; count = 3");
    EXPECT_EQ(m.GetString("title"), "Kelo");
    EXPECT_EQ(m.GetString("count"), "3");  // a number reads as its text
    EXPECT_EQ(m.GetString("missing"), "");
    EXPECT_TRUE(m.IsScriptExists("core.util"));
    EXPECT_FALSE(m.IsScriptExists("core.other"));
    // This query takes a path with slashes, and the different letter case still leads to the
    // script stored as core.util.
    EXPECT_TRUE(m.IsConfigExists("Core/Util"));
    // With true the name is mapped to its script path first.
    std::vector<uint8_t> bytes = m.LoadScript("core.util", true);
    EXPECT_EQ(std::string(bytes.begin(), bytes.end()), "return {}");
    EXPECT_TRUE(m.LoadScript("core.util", false).empty());  // taken as an asset path as it is
}

// LoadConfig is called on a manager that is not attached, and must then create or take the shared
// interpreter by itself.
TEST_F(LuaManagerTest, ConfigurationBeforeAttachRunsOnTheSharedInterpreter) {
    // The script requires one module from the configuration folder and one core module, so both
    // lookups must already work this early.
    resources.Put(kConfigAsset, R"(
local common = require("VeskConfig.Common")
local util = require("core.util")
return { Project = common.project, Twice = util.twice(4) })");
    resources.Put("assets/toolgen/veskconfigscripts/VeskConfig/Common.bytes", "return { project = 'demo' }");
    PutScript("core.util", "return { twice = function(x) return x * 2 end }");
    LuaManager& m = Manager();
    LuaValues r = m.LoadConfig("VeskConfig/VeskConfig.lua");
    ASSERT_EQ(r.size(), 1u);
    auto table = TableOf(r[0]);
    EXPECT_EQ(table->Get<std::string>("Project"), "demo");
    // util.twice(4) gives 8, so the required function really ran.
    EXPECT_EQ(table->Get<int64_t>("Twice"), 8);
    EXPECT_TRUE(log.Errors().empty()) << log.Errors()[0];
    // attaching takes the same interpreter, where the configuration's modules already are
    Attach();
    // The module is read from package.loaded without a require. In a fresh interpreter that entry
    // would be nil and the chunk would fail.
    EXPECT_EQ(Joined(Run("return package.loaded['VeskConfig.Common'].project")), "demo");
}

TEST_F(LuaManagerTest, ConfigurationAfterAttachUsesTheAttachedInterpreter) {
    resources.Put(kConfigAsset, "configured = true; return { Project = 'demo' }");
    LuaManager& m = Attach();
    LuaValues r = m.LoadConfig("VeskConfig/VeskConfig.lua");
    ASSERT_EQ(r.size(), 1u);
    // The global set by the configuration script is visible to an ordinary chunk, so both ran in
    // one interpreter.
    EXPECT_EQ(Joined(Run("return tostring(configured)")), "true");

    log.Clear();
    resources.Remove(kConfigAsset);
    // A missing asset gives a warning with the full path, then two errors: the reason, and the
    // name that was asked for.
    EXPECT_TRUE(m.LoadConfig("VeskConfig/VeskConfig.lua").empty());
    EXPECT_EQ(log.Texts(LogType::Warning),
              (Strings{"[LuaManager] Load config script from ResourceManager failed : " + std::string(kConfigAsset)}));
    Strings errors = log.Errors();
    ASSERT_EQ(errors.size(), 2u);
    EXPECT_EQ(errors[0].rfind("[LuaManager] LoadConfig an exception occurred : the configuration script", 0), 0u) << errors[0];
    EXPECT_EQ(errors[1], "VeskConfig/VeskConfig.lua");

    log.Clear();
    resources.Put(kConfigAsset, "return { broken = ");
    // This time the asset is found but does not compile, so the error points into the chunk named
    // "config".
    EXPECT_TRUE(m.LoadConfig("VeskConfig/VeskConfig.lua").empty());
    errors = log.Errors();
    ASSERT_EQ(errors.size(), 2u);
    EXPECT_EQ(errors[0].rfind("[LuaManager] LoadConfig an exception occurred : [string \"config\"]:1:", 0), 0u) << errors[0];
}

// Each setting keeps the type it has in Lua, and a getter answers only for its own type. The key 7
// is not a string and is passed over without a message.
TEST_F(LuaManagerTest, ConfigurationReadsThroughARealScript) {
    resources.Put(kConfigAsset, R"(
return {
  Flag = true,
  Count = 42,
  Big = 4294967301,      -- 2^32 + 5
  Ratio = 0.5,
  Name = "kelo",
  Whole = 2.0,           -- a float, even with an integral value
  List = { 10, 20 },
  Handler = function() end,
  [7] = "not a setting",
})");
    Attach();
    VeskConfig& cfg = VeskConfig::Instance();
    cfg.LoadVeskConfig();
    // The unsupported function costs one error but does not stop the load; the other settings are
    // still readable.
    EXPECT_EQ(log.Texts(LogType::Error), Strings{"[VeskConfig] Config type is not supported: LuaFunction"});
    log.Clear();
    EXPECT_TRUE(cfg.GetB("Flag"));
    EXPECT_EQ(cfg.GetI("Count"), 42);
    // GetInt narrows to 32 bits: 4294967301 is 2^32 + 5, so 5 is left. GetI on the next line
    // returns the full value.
    EXPECT_EQ(cfg.GetInt("Big"), 5);
    EXPECT_EQ(cfg.GetI("Big"), 4294967301);
    EXPECT_EQ(cfg.GetF("Ratio"), 0.5);
    EXPECT_EQ(cfg.GetF("Whole"), 2.0);
    EXPECT_EQ(cfg.GetS("Name"), "kelo");
    auto list = cfg.GetT("List");
    ASSERT_TRUE(list);
    // Lua lists start at 1, so index 2 is the second element, 20.
    EXPECT_EQ((list->Get<int64_t, int64_t>(2)), 20);
    EXPECT_TRUE(log.Texts().empty());

    // A getter of the wrong type answers zero, false or empty text and logs a warning. Nothing is
    // converted, not even the integer 42 to a double.
    EXPECT_EQ(cfg.GetF("Count"), 0.0);
    EXPECT_EQ(cfg.GetI("Whole"), 0);
    EXPECT_EQ(cfg.GetS("Flag"), "");
    EXPECT_FALSE(cfg.GetB("Handler"));
    EXPECT_EQ(cfg.GetS("Missing"), "");
    // In these messages "need" names the stored type and "got" the type asked for: Count is stored
    // as Int64 and was read with GetF. The unsupported Handler is stored as None, so it gives a
    // mismatch and not "not found".
    EXPECT_EQ(log.Texts(LogType::Warning),
              (Strings{"[VeskConfig] value is different, need Int64, got Double",
                       "[VeskConfig] value is different, need Double, got Int64",
                       "[VeskConfig] value is different, need Boolean, got String",
                       "[VeskConfig] value is different, need None, got Boolean",
                       "[VeskConfig] Config option not found : Missing"}));
}

// Whatever goes wrong, the settings end up empty. What differs is how much is logged, from three
// errors when the script cannot be run down to a single warning when it returns an empty table.
TEST_F(LuaManagerTest, ConfigurationFailuresLeaveAnEmptyTable) {
    struct Case {
        const char* what;
        const char* script;  // none: no asset
        Strings warnings;
        Strings errorsStartWith;
    };
    const std::string missing = "[LuaManager] Load config script from ResourceManager failed : " + std::string(kConfigAsset);
    // The first two cases fail inside LoadConfig, which logs its own two lines before VeskConfig
    // adds a third. "no table" and "nothing" run without error but give no usable result, so only
    // VeskConfig complains.
    const Case cases[] = {
        {"missing", nullptr, {missing}, {"[LuaManager] LoadConfig an exception occurred : ", "VeskConfig/VeskConfig.lua", "[VeskConfig] Load VeskConfig failed"}},
        {"raises", "error('bad config')", {}, {"[LuaManager] LoadConfig an exception occurred : [string \"config\"]:1: bad config", "VeskConfig/VeskConfig.lua", "[VeskConfig] Load VeskConfig failed"}},
        {"no table", "return 'settings'", {}, {"[VeskConfig] Load VeskConfig failed"}},
        {"nothing", "", {}, {"[VeskConfig] Load VeskConfig failed"}},
        {"empty", "return {}", {"[VeskConfig] config option is empty"}, {}},
    };
    Attach();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The asset outlasts a single case, so each one must replace or remove what the case
        // before it left.
        if (c.script) resources.Put(kConfigAsset, c.script);
        else resources.Remove(kConfigAsset);
        log.Clear();
        VeskConfig::Instance().LoadVeskConfig();
        EXPECT_TRUE(VeskConfig::Instance().Config.empty());
        EXPECT_EQ(log.Texts(LogType::Warning), c.warnings);
        Strings errors = log.Errors();
        ASSERT_EQ(errors.size(), c.errorsStartWith.size());
        for (size_t i = 0; i < errors.size(); ++i) EXPECT_EQ(errors[i].rfind(c.errorsStartWith[i], 0), 0u) << errors[i];
    }
    // an empty table makes the next lookup try again
    resources.Put(kConfigAsset, "return { Project = 'again' }");
    // No load is called for here: GetS finds the table empty, runs the configuration script itself
    // and then answers.
    EXPECT_EQ(VeskConfig::Instance().GetS("Project"), "again");
}
