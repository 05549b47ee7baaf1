// The script API as scripts use it: engine kinds, math values, the managers, and engine objects
// that die while a script still holds them.
#include <gtest/gtest.h>

#include "core/CoroutineManager.h"
#include "core/TimeManager.h"
#include "core/LuaAdapters.h"
#include "lua/bindings/HostBindings.h"
#include "platform/engine/Application.h"
#include "platform/engine/GameObject.h"
#include "platform/engine/Preferences.h"
#include "platform/engine/Scene.h"
#include "platform/engine/Transform.h"
#include "tests/lua/LuaTestSupport.h"

using namespace Kelo;
using Engine::Lua::LuaValue;
using KeloTest::LuaHostTest;

// Every test here starts with the manager attached, so a chunk can run at once. Most tests build
// engine objects or settings on the host side, give a chunk to Run and let Lua's own assert do the
// checking, then read the result back in C++ to prove that both sides see one state. ErrorOf
// serves the chunks that are expected to fail. Objects made global by one chunk stay reachable
// from the next, because all chunks of a test share one interpreter.
class LuaBindingTest : public LuaHostTest {
protected:
    void SetUp() override {
        LuaHostTest::SetUp();
        // Until this call the manager has no interpreter, and ErrorOf reaches straight for the
        // environment without checking for one.
        Attach();
    }
    // The Lua error a chunk raises, or "" when it runs.
    std::string ErrorOf(const std::string& chunk) {
        // Runs on the environment itself, because the manager's SimpleDoString logs a Lua error
        // and answers an empty list instead of throwing. The chunk name "test" is what messages
        // show as [string "test"]:1:.
        try {
            Manager().Env()->DoString(chunk, "test");
        } catch (const Engine::Lua::LuaException& e) {
            // The message comes without the stack traceback, so a test can compare it whole.
            return e.Message();
        }
        // A chunk made only of asserts has passed when this empty text comes back.
        return {};
    }
};

// Transforms are checked from both sides: Lua reads what the host set, then the host reads what
// Lua changed.
TEST_F(LuaBindingTest, SceneObjectsAndTransforms) {
    auto& parent = Engine::GameObject::Create("Parent");
    parent.transform().SetLocalPosition({1, 2, 3});
    // The position goes from (1, 2, 3) to (1, 4, 3) by adding up * 2. The child is parented with
    // false, so it keeps its local zero and its world position equals the parent's. A yaw of 90
    // degrees turns forward (0, 0, 1) into (1, 0, 0). Adding a RectTransform to a plain object
    // replaces its transform, so even a lookup by "Transform" finds the new one.
    Run(R"lua(
local GameObject, Vector3 = Engine.GameObject, Engine.Vector3
local p = GameObject.Find("Parent")
assert(p and p.name == "Parent" and p.activeSelf and p.activeInHierarchy)
local t = p.transform
assert(t.position == Vector3(1, 2, 3), tostring(t.position))
t.localPosition = t.localPosition + Vector3.up * 2
assert(t.localPosition == Vector3(1, 4, 3))
local child = GameObject("Child")
child.transform:SetParent(t, false)
assert(t.childCount == 1 and t:GetChild(0).gameObject == child)
assert(t:Find("Child") == child.transform)
assert(child.transform.parent == t)
assert(child.transform.position == Vector3(1, 4, 3))
assert(p:GetComponent("Transform") == t and p:GetComponent(Types.Transform) == t)
assert(p:GetComponent("Engine.Transform") == t and p:GetComponent("Nothing") == nil)
child.transform.localEulerAngles = Vector3(0, 30, 0)
local e = child.transform.localEulerAngles
assert(math.abs(e.y - 30) < 1e-3, tostring(e))
assert(Engine.Quaternion.Euler(0, 30, 0) == child.transform.localRotation)
local turned = Engine.Quaternion.Euler(0, 90, 0) * Vector3.forward
assert(turned == Vector3(1, 0, 0), tostring(turned))
child:SetActive(false)
assert(not child.activeSelf)
local copy = Engine.GameObject.Instantiate(p)
assert(copy.name == "Parent(Clone)" and copy.transform.childCount == 1)
assert(Engine.GameObject.Destroy == Engine.Object.Destroy)
local ui = Engine.GameObject("Panel")
local rt = ui:AddComponent("Engine.RectTransform")
assert(ui.transform == rt and ui:GetComponent("Transform") == rt and ui:GetComponent(Types.RectTransform) == rt)
rt.sizeDelta = Engine.Vector2(200, 50)
rt.anchoredPosition = Engine.Vector2(10, 5)
assert(rt.sizeDelta == Engine.Vector2(200, 50) and rt.anchoredPosition == Engine.Vector2(10, 5))
assert(rt.rect.width == 200 and rt.rect.height == 50)
)lua");
    // The clone took a copy of the child, so the original still has exactly one.
    EXPECT_TRUE(parent.transform().childCount() == 1);
    EXPECT_FALSE(parent.transform().GetChild(0).gameObject().activeSelf());
    // Child indices start at 0, so with one child only 0 is valid. The whole message is compared,
    // including the index and the count it reports.
    EXPECT_EQ(ErrorOf("Engine.GameObject.Find('Parent').transform:GetChild(5)"),
              "[string \"test\"]:1: Transform.GetChild: child index 5 is out of range (childCount 1)");
    std::string unknown = ErrorOf("Engine.GameObject('x'):AddComponent('Kelo.NoSuchThing')");
    EXPECT_NE(unknown.find("no component type is registered as 'Kelo.NoSuchThing'"), std::string::npos) << unknown;
}

// The math classes come in as precompiled code: their errors and functions still name the
// chunk and its lines, as the text would.
TEST_F(LuaBindingTest, MathClassesKeepTheirSourceNameAndLines) {
    const char* failing[] = {"return Engine.Vector2.Lerp(nil)", "return Engine.Vector3.Lerp(nil)",
                             "return Engine.Vector3(1, 2, 3) + 'x'"};
    // "[math]:" is seven characters long, so error[7] is the first digit of the line number.
    // Requiring 1 to 9 rejects the "?" that Lua prints for code stripped of its line information.
    for (const char* chunk : failing) {
        SCOPED_TRACE(chunk);
        std::string error = ErrorOf(chunk);
        ASSERT_TRUE(error.starts_with("[math]:")) << error;
        EXPECT_TRUE(error.size() > 7 && error[7] >= '1' && error[7] <= '9') << error;
    }
    // Every function in the three class tables is inspected, not just those that fail above. The
    // minimum of five per class keeps the loop from passing on a table where it found nothing to
    // check.
    EXPECT_EQ(ErrorOf(R"lua(
        for _, cls in ipairs({Engine.Vector2, Engine.Vector3, Engine.Quaternion}) do
            local n = 0
            for name, f in pairs(cls) do
                if type(f) == "function" then
                    local i = debug.getinfo(f, "SL")
                    assert(i.source == "=[math]", name .. " comes from " .. i.source)
                    assert(i.linedefined > 0 and next(i.activelines) ~= nil, name .. " has no lines")
                    n = n + 1
                end
            end
            assert(n >= 5, "only " .. n .. " functions")
        end)lua"),
              "");
}

// A script's reference outlives the engine object, so each use has to be checked when it happens
// and end in a Lua error, not in a call on freed memory.
TEST_F(LuaBindingTest, DestroyedObjectsRaiseClearErrors) {
    auto& hero = Engine::GameObject::Create("Hero");
    // These are globals on purpose: locals would be gone before the later chunks use them. The
    // transform is kept as well, because it dies with its object and needs the same check.
    Run("hero = Engine.GameObject.Find('Hero'); heroTransform = hero.transform");
    // The immediate form is needed, since no frame runs between here and the chunks that expect a
    // dead object.
    Engine::DestroyImmediate(&hero);
    struct Case {
        const char* chunk;
        const char* part;
    };
    const Case cases[] = {
        {"hero:SetActive(true)", "destroyed"},
        {"return hero.name", "destroyed"},
        {"return heroTransform.position", "destroyed"},
        {"Engine.Object.Instantiate(hero)", "destroyed"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.chunk);
        std::string error = ErrorOf(c.chunk);
        EXPECT_NE(error.find(c.part), std::string::npos) << error;
    }
    // IsNull is the one question a script may ask of a dead object without an error, and it
    // answers nil the same way.
    EXPECT_EQ(ErrorOf("assert(Engine.Object.IsNull(hero) and Engine.Object.IsNull(nil))"), "");
    // through the host's run operations the error is logged, not raised
    log.Clear();
    EXPECT_TRUE(Manager().SimpleDoString(std::string_view("hero:SetActive(false)"), "chunk").empty());
    ASSERT_EQ(log.Errors().size(), 1u);
    EXPECT_NE(log.Errors()[0].find("destroyed"), std::string::npos) << log.Errors()[0];
    // and the host reads the dead object as none
    LuaValues r = Manager().SimpleDoString(std::string_view("return hero"), "chunk");
    ASSERT_EQ(r.size(), 1u);
    // The result is still of the engine object kind, so value() succeeds; it is the handle inside
    // that tests false.
    EXPECT_FALSE(r[0].EngineObject().value());
}

TEST_F(LuaBindingTest, ServicesOfTheEngine) {
    Engine::Application::SetVersion("2.5.0");
    Engine::SceneManager::RegisterScene(3, "Arena", [](Engine::Scene&) { Engine::GameObject::Create("Floor"); });
    Engine::SceneManager::LoadScene(3);
    // The scene's builder creates "Floor", which the chunk expects as the first root object, so
    // the load gets a step before the script looks.
    Step();
    // Range has two rules, chosen by the kind of its arguments: integers exclude the upper bound,
    // so Range(0, 3) gives 0, 1 or 2, while floats include it. With 200 draws from a fixed seed,
    // the check that all three integers turn up is repeatable.
    Run(R"(
local A, T, P, R = Engine.Application, Engine.Time, Engine.Preferences, Engine.Random
assert(A.version == "2.5.0" and A.platform == Engine.RuntimePlatform.LinuxPlayer and A.platformName == "LinuxPlayer")
assert(type(A.persistentDataPath) == "string" and A.persistentDataPath ~= "")
assert(math.type(T.frameCount) == "integer" and math.type(T.deltaTime) == "float")
assert(T.timeScale == 1)
local scene = Engine.SceneManager.GetActiveScene()
assert(scene.name == "Arena" and scene.buildIndex == 3 and scene.isLoaded)
assert(scene:GetRootGameObjects()[1].name == "Floor")
P.SetString("greeting", "hi"); P.SetInt("level", 7)
assert(P.GetString("greeting") == "hi" and P.GetInt("level") == 7 and P.GetInt("none", 5) == 5)
assert(P.HasKey("level")); P.DeleteKey("level"); assert(not P.HasKey("level"))
R.InitState(42)
local seen = {}
for i = 1, 200 do
  local n = R.Range(0, 3)
  assert(math.type(n) == "integer" and n >= 0 and n < 3)
  seen[n] = true
  local f = R.Range(0.5, 1.5)
  assert(math.type(f) == "float" and f >= 0.5 and f <= 1.5)
end
assert(seen[0] and seen[1] and seen[2])
)");
    // Script and host share one preference store.
    EXPECT_EQ(Engine::Preferences::GetString("greeting"), "hi");
    // the same seed gives the same numbers
    auto a = Run("Engine.Random.InitState(9) return Engine.Random.Range(0, 1000000)");
    auto b = Run("Engine.Random.InitState(9) return Engine.Random.Range(0, 1000000)");
    ASSERT_EQ(a.size(), 1u);
    EXPECT_EQ(a[0], b[0]);
}

TEST_F(LuaBindingTest, ManagersThroughTheirInstances) {
    // Filling the table directly avoids a configuration script; an empty table would make the
    // first lookup try to load one.
    VeskConfig::Instance().Config.insert_or_assign("Project", ConfigValue(LuaValue(std::string("demo"))));
    // A Lua table belongs to an interpreter, so this value is made by running a chunk there.
    VeskConfig::Instance().Config.insert_or_assign("List", ConfigValue(Run("return { 10, 20 }").at(0)));
    RuntimeRef::SetLuaManager(&Manager());
    auto& root = Engine::GameObject::Create("Root");
    TimeManager::Instance().Init(root);
    CoroutineManager::Instance().Init(root);
    Run(R"(
assert(Kelo.VeskConfig.Instance:GetS("Project") == "demo")
assert(Kelo.VeskConfig.Instance:GetT("List")[2] == 20 and Kelo.VeskConfig.Instance:GetT("Project") == nil)
assert(math.type(Kelo.TimeManager.Instance.Seconds) == "float")
assert(Kelo.LuaManager.updateScriptPath("core.util") == "assets/toolgen/corescripts/util.bytes")
local r = Kelo.LuaManager.Instance:SimpleDoString("return 1, 'two'")
assert(r[1] == 1 and r[2] == "two")
ticks = 0
Game = { Tick = function() ticks = ticks + 1 end }
Kelo.CoroutineManager.Instance:SetLuaSchedule("Game", "Tick")
)");
    // The scheduled function runs once a frame, so three frames bring ticks from 0 to 3.
    Frames(3);
    EXPECT_EQ(Run("return ticks")[0], LuaValue(3));
    Run("Kelo.CoroutineManager.Instance:UnSetLuaSchedule()");
    // Two more frames must leave the count at 3, which shows that the callback was really dropped.
    Frames(2);
    EXPECT_EQ(Run("return ticks")[0], LuaValue(3));
    CoroutineManager::Instance().Free();
    TimeManager::Instance().Free();

    // the managers' own start and stop are reachable too
    log.Clear();
    Run(R"(
local root = Engine.GameObject.Find("Root")
Kelo.ConfigManager.Instance:Init(root)
Kelo.ResourceManager.Instance:Init(root)
assert(Kelo.ConfigManager.Instance.transform.parent == root.transform)
assert(Kelo.ResourceManager.Instance.transform.parent == root.transform)
Kelo.ResourceManager.Instance:Free()
Kelo.ConfigManager.Instance:Free()
assert(Kelo.ConfigManager.Instance.transform.parent == nil)
)");
    // Only the start and stop lines are kept, so other messages of the managers cannot upset the
    // order check: the first one started is the last one stopped.
    std::vector<std::string> lifecycle;
    for (const auto& line : log.Texts(Engine::LogType::Log))
        if (line.ends_with("] Init") || line.ends_with("] Free")) lifecycle.push_back(line);
    EXPECT_EQ(lifecycle, (std::vector<std::string>{"[ConfigManager] Init", "[ResourceManager] Init",
                                                   "[ResourceManager] Free", "[ConfigManager] Free"}));
}

// Values make a round trip, host to Lua and back, and must keep their exact kind, above all
// integer against float.
TEST_F(LuaBindingTest, ValuesCrossBetweenHostAndLuaIntact) {
    auto& go = Engine::GameObject::Create("Crossing");
    LuaValues r = Manager().SimpleDoString(std::string_view(R"(
local co = coroutine.create(function() end)
probe = function(...) return ... end
return 7, 7.0, "a\0b", Engine.GameObject.Find("Crossing"), co, {k = "v"}, probe)"),
                                           "chunk");
    ASSERT_EQ(r.size(), 7u);
    EXPECT_EQ(std::get<int64_t>(r[0].Raw()), 7);
    EXPECT_EQ(std::get<double>(r[1].Raw()), 7.0);
    // The length is given because the text holds a zero byte; built from the bare literal, the
    // string would end after "a".
    EXPECT_EQ(std::get<std::string>(r[2].Raw()), std::string("a\0b", 3));
    EXPECT_EQ(r[3].EngineObject().value().Get(), &go);
    EXPECT_EQ(r[4].Type(), LuaTypes::Thread);
    auto table = TableOf(r[5]);
    LuaTypes type = LuaTypes::Nil;
    std::string v;
    EXPECT_TRUE((table->Get<std::string, std::string>("k", v, type)));
    EXPECT_EQ(v, "v");
    EXPECT_EQ(type, LuaTypes::String);
    // The write goes to the live Lua table, so scripts see the new field later.
    table->Set<std::string, int64_t>("n", 5);

    // back into Lua: the same values, kinds kept
    auto probe = FunctionOf(r[6]);
    // All seven results go back in as arguments, and the probe returns them untouched.
    LuaValues back = probe->Call(r);
    ASSERT_EQ(back.size(), 7u);
    // type() says "number" for both 7 and 7.0, so numbers are told apart with math.type.
    Run("function kinds(...) local t = {} for i = 1, select('#', ...) do local v = select(i, ...) "
        "t[i] = type(v) == 'number' and math.type(v) or type(v) end return table.concat(t, ' ') end");
    std::shared_ptr<ILuaFunction> kinds;
    // GetFunction wants a table and a field, so a global function is reached by naming the globals
    // table "_G".
    ASSERT_TRUE(Manager().GetFunction("_G", "kinds", kinds));
    LuaValues k = kinds->Call(back);
    ASSERT_EQ(k.size(), 1u);
    EXPECT_EQ(std::get<std::string>(k[0].Raw()), "integer float string userdata thread table function");

    // a host function that is not Lua's, called from Lua
    struct Doubler final : ILuaFunction {
        // There is one path for each outcome: no argument throws a Lua exception, a non-integer
        // throws a plain int, and an integer is doubled, so 21 gives 42.
        LuaValues Call(const LuaValues& args) override {
            if (args.empty()) throw Engine::Lua::LuaException("nothing to double", "");
            if (!args[0].IsInteger()) throw 42;  // not a std::exception
            return {std::get<int64_t>(args[0].Raw()) * 2};
        }
        using ILuaFunction::Call;
        void Dispose() override {}
    };
    table->Set<std::string, std::shared_ptr<ILuaFunction>>("double", std::make_shared<Doubler>());
    // The adapter is unwrapped, since the environment is given the engine's own table and not the
    // manager's interface to it.
    Manager().Env()->SetGlobal("crossing", std::dynamic_pointer_cast<LuaTableAdapter>(table)->Table());
    EXPECT_EQ(Run("return crossing.double(21), crossing.n")[0], LuaValue(42));
    EXPECT_NE(ErrorOf("crossing.double()").find("nothing to double"), std::string::npos);
    // any other exception becomes a Lua error too, which a script can catch
    EXPECT_NE(ErrorOf("crossing.double('x')").find("unknown exception"), std::string::npos);
    // That pcall returns false shows the C++ exception was turned into a Lua error at the call,
    // where the script can handle it.
    EXPECT_EQ(Run("local ok = pcall(crossing.double, 'x') return ok")[0], LuaValue(false));
}

TEST_F(LuaBindingTest, ScriptApiListsTheBoundClasses) {
    lua_State* L = Manager().Env()->State();
    std::string api = DescribeScriptApi(L);
    // Only fragments are looked for, so newly bound classes do not break the test. They cover base
    // classes, static properties, table classes and enums.
    for (const char* part : {"class Engine.GameObject : Engine.Object", "class Engine.Transform : Engine.Component",
                             "class Kelo.LuaManager : Engine.Behaviour", "static property Instance",
                             "class Engine.Vector3 (Lua table", "enum Engine.RuntimePlatform"}) {
        EXPECT_NE(api.find(part), std::string::npos) << part;
    }
    std::string stubs = EmmyLuaStubs(L);
    // The stubs write a dot for static functions and a colon for methods, and number the
    // parameters as p1.
    for (const char* part : {"---@class Engine.Transform : Engine.Component", "function Engine.GameObject.Find(p1) end",
                             "function Engine.GameObject:SetActive(p1) end", "---@class Engine.Vector3"}) {
        EXPECT_NE(stubs.find(part), std::string::npos) << part;
    }
}
