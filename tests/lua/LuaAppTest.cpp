// The Lua manager driven by the application root: the main scene's direct start loads the
// configuration from content and runs "Main" and "Init"; focus, pause, quit and unloading reach
// the script; the root's tear-down frees the interpreter.
#include <gtest/gtest.h>

#include "root/App.h"
#include "root/Main.h"
#include "platform/engine/Application.h"
#include "platform/engine/PlayerLoop.h"
#include "platform/engine/Scene.h"
#include "tests/lua/LuaTestSupport.h"

using namespace Kelo;
using Strings = std::vector<std::string>;

namespace {

constexpr const char* kMain = R"(
local log = Engine.Debug.Log
runs = (runs or 0) + 1
function Init() log("[Main] Init " .. runs .. " " .. Kelo.VeskConfig.Instance:GetS("Project")) end
function Free() log("[Main] Free " .. runs) end
function Quit() log("[Main] Quit " .. runs) end
function AppOnFocus(f) log("[Main] focus " .. tostring(f)) end
function AppOnPause(p) log("[Main] pause " .. tostring(p)) end
)";

}  // namespace

class LuaAppTest : public KeloTest::LuaHostTest {
protected:
    void SetUp() override {
        LuaHostTest::SetUp();
        App::RegisterBuiltInManagers();
        VeskConfig::LuaManagerSingleton = [] { return static_cast<ILuaManager*>(&LuaManager::Instance()); };
        Engine::SceneManager::RegisterScene(1, "Main", [](Engine::Scene&) {
            Engine::GameObject::Create("Main").AddComponent<Main>();
        });
        resources.Put("assets/toolgen/veskconfigscripts/VeskConfig/VeskConfig.bytes", "return { Project = 'demo' }");
        PutScript("Main", kMain);
    }

    // Starts the main scene directly; the root's own resource manager is swapped for the
    // in-memory one once the managers are initialised, before anything loads.
    void Boot() {
        Engine::SceneManager::LoadScene(1);
        ASSERT_TRUE(Until([&] { return log.Contains("[LuaManager] Init"); }, 10));
        RuntimeRef::SetResourceManager(&resources);
        ASSERT_TRUE(Until([&] { return !log.WithPrefix("[Main] Init").empty(); }, 10));
    }

    Strings MainLines() { return log.WithPrefix("[Main] "); }
};

TEST_F(LuaAppTest, DirectStartRunsMainAndForwardsFocusAndPause) {
    Boot();
    EXPECT_TRUE(log.Contains("[VeskConfig] LoadVeskConfig"));
    EXPECT_FALSE(log.Contains("[VeskConfig] Load VeskConfig failed"));
    Engine::Application::NotifyFocus(false);
    Engine::Application::NotifyPause(true);
    Engine::Application::NotifyPause(false);
    EXPECT_EQ(MainLines(), (Strings{"[Main] Init 1 demo", "[Main] focus false", "[Main] pause true", "[Main] pause false"}));
    auto* lua = RuntimeRef::LuaManager();
    ASSERT_NE(lua, nullptr);
    EXPECT_EQ(RuntimeRef::LuaEnv()->LuaState(), LuaManager::Instance().Env()->State());
}

TEST_F(LuaAppTest, UnloadingInTheMainSceneRunsFreeThenDisposes) {
    Boot();
    auto env = LuaManager::Instance().Env();
    App::UnloadApp();
    Step();
    EXPECT_EQ(MainLines(), (Strings{"[Main] Init 1 demo", "[Main] Free 2"}));
    EXPECT_TRUE(log.Contains("[App] Free Managers"));
    EXPECT_TRUE(log.Contains("[LuaManager] LuaEnv Free"));
    EXPECT_TRUE(env->Disposed());
    EXPECT_TRUE(log.Errors().empty()) << log.Errors()[0];
}

TEST_F(LuaAppTest, QuittingRunsQuit) {
    Boot();
    Engine::Shutdown();
    EXPECT_EQ(MainLines(), (Strings{"[Main] Init 1 demo", "[Main] Quit 2"}));
    EXPECT_TRUE(log.Contains("[LuaManager] Free"));
}

// The root or the main scene's starter destroyed from a running chunk: the rest of the chunk still
// runs on an open interpreter, which closes (with the root) once the outermost call has returned.
TEST_F(LuaAppTest, DestroyingTheRootFromRunningLuaClosesTheInterpreterAfterTheCall) {
    struct Case {
        std::string name;
        bool closes;
    };
    const std::vector<Case> cases = {{"AppRoot", true}, {"Main", false}};
    for (const auto& [name, closes] : cases) {
        SCOPED_TRACE(name);
        Boot();
        auto env = LuaManager::Instance().Env();
        ASSERT_TRUE(env);
        auto results = env->DoString("local o = Engine.GameObject.Find('" + name + "')\n"
                                     "Engine.Object.DestroyImmediate(o)\n"
                                     "local t = {} for i = 1, 1000 do t[i] = tostring(i) end\n"
                                     "collectgarbage()\n"
                                     "return #t .. ' after'",
                                     "destroy-root");
        ASSERT_EQ(results.size(), 1u);
        ASSERT_TRUE(results[0].ToString());
        EXPECT_EQ(*results[0].ToString(), "1000 after");
        EXPECT_EQ(env->Disposed(), closes);
        EXPECT_EQ(log.Contains("[LuaManager] LuaEnv Free"), closes);
        EXPECT_TRUE(log.Errors().empty()) << log.Errors()[0];
        if (!closes) App::UnloadApp();
        Step();
        Engine::SceneManager::LoadScene(0);
        Step();
        log.Clear();
    }
}

// A focus or pause handler that raises is logged as the Lua manager's error; the loop goes on and
// later notices still reach the script.
TEST_F(LuaAppTest, AFocusOrPauseHandlerThatRaisesIsLoggedAndTheLoopGoesOn) {
    PutScript("Main", std::string(kMain) + R"(
function AppOnFocus(f) if not f then error("focus handler failed") end log("[Main] focus " .. tostring(f)) end
function AppOnPause(p) if p then error("pause handler failed") end log("[Main] pause " .. tostring(p)) end
)");
    Boot();
    Engine::Application::NotifyFocus(false);
    Engine::Application::NotifyPause(true);
    Step();
    Engine::Application::NotifyFocus(true);
    Engine::Application::NotifyPause(false);
    EXPECT_EQ(MainLines(), (Strings{"[Main] Init 1 demo", "[Main] focus true", "[Main] pause false"}));
    auto errors = log.Errors();
    ASSERT_EQ(errors.size(), 2u);
    EXPECT_TRUE(errors[0].starts_with("[LuaManager] AppOnFocus")) << errors[0];
    EXPECT_NE(errors[0].find("focus handler failed"), std::string::npos) << errors[0];
    EXPECT_TRUE(errors[1].starts_with("[LuaManager] AppOnPause")) << errors[1];
    EXPECT_NE(errors[1].find("pause handler failed"), std::string::npos) << errors[1];
}

// The main scene's starter destroyed before the root has initialised its managers: the root's
// callback and the environment load must not call into the freed starter, and no main script runs.
TEST_F(LuaAppTest, AStarterDestroyedBeforeTheRootIsReadyIsNotCalled) {
    Engine::SceneManager::LoadScene(1);
    ASSERT_TRUE(Until([&] { return Engine::GameObject::Find("AppRoot") != nullptr; }, 10));
    auto* starter = Engine::GameObject::Find("Main");
    ASSERT_NE(starter, nullptr);
    Engine::DestroyImmediate(starter);
    ASSERT_TRUE(Until([&] { return log.Contains("[LuaManager] Init"); }, 10));
    RuntimeRef::SetResourceManager(&resources);
    for (int i = 0; i < 10; ++i) Step();
    EXPECT_TRUE(MainLines().empty()) << MainLines()[0];
    EXPECT_TRUE(log.Errors().empty()) << log.Errors()[0];
}

// Stopped before the environment has loaded (the runner's "--frames 3"): the main script never
// ran, so quitting and the tear-down call none of its entry points and log no error.
TEST_F(LuaAppTest, StoppingBeforeTheEnvironmentLoadsEndsCleanly) {
    Engine::SceneManager::LoadScene(1);
    ASSERT_TRUE(Until([&] { return log.Contains("[LuaManager] Init"); }, 10));
    Engine::Shutdown();
    EXPECT_TRUE(log.Contains("[LuaManager] Free"));
    EXPECT_TRUE(MainLines().empty()) << MainLines()[0];
    EXPECT_TRUE(log.Errors().empty()) << log.Errors()[0];
}
