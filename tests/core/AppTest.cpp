/*
 * Drives the application root through boot, frame ticks, quit, unload, restart and the loading of
 * extra managers, and judges it by its log lines, its static registry and the objects left in the
 * scenes. The fixture registers two scenes; BootMain loads the second one and runs frames until a
 * known log line appears, after which a test can put a FakeLua in the registry and read back the
 * calls it got. The log capture is shared by the whole suite, so a test clears it just before the
 * part it checks. After an unload or a restart the tests step a frame before they look for missing
 * objects.
 */
#include <gtest/gtest.h>

#include "platform/lua/LuaError.h"
#include "root/Main.h"
#include "platform/engine/Application.h"
#include "platform/engine/PlayerLoop.h"
#include "platform/engine/Scene.h"
#include "tests/core/CoreFixture.h"
#include "tests/core/NullLuaManager.h"

using namespace Kelo;
using Strings = std::vector<std::string>;

namespace {
// The order matters: Init and Free lines are compared in this sequence, and PoolManager at index 2
// is the manager behind the "is null : 2" message.
const Strings kManagers = {"TimeManager", "ResourceManager", "PoolManager", "CoroutineManager", "NetworkManager",
                           "l10nManager", "ConfigManager", "SdkManager", "LogManager", "LuaManager"};

// Builds the expected log line for each manager in list order, so Lines("Init") starts with
// "[TimeManager] Init" and ends with "[LuaManager] Init".
Strings Lines(const std::string& word) {
    Strings out;
    for (auto& m : kManagers) out.push_back("[" + m + "] " + word);
    return out;
}

// Stands in for the Lua host so the root's calls into it are seen.
struct FakeLua final : NullLuaManager {
    Strings calls;
    // When set, the matching script call throws after it has been recorded, so a test sees both
    // that the call was made and how the root handled the exception.
    bool failFree = false, failQuit = false;
    void RunScriptMain() override { calls.push_back("Main"); }
    void RunScriptFree() override {
        calls.push_back("Free");
        if (failFree) throw Engine::Lua::LuaException("free failed", "stack traceback:\n\tMain.lua:3");
    }
    void RunScriptQuit() override {
        calls.push_back("Quit");
        if (failQuit) throw Engine::Lua::LuaException("quit failed", "stack traceback:\n\tMain.lua:9");
    }
    void Tick() override { calls.push_back("Tick"); }
};
}  // namespace

class AppRoot : public CoreTest {
protected:
    void SetUp() override {
        CoreTest::SetUp();
        // Build index 0 is the scene a restart goes back to. Its builder only counts, which lets a
        // test tell a reload from a plain unload.
        Engine::SceneManager::RegisterScene(0, "Launcher", [this](Engine::Scene&) { ++launcherLoads; });
        Engine::SceneManager::RegisterScene(1, "Main", [](Engine::Scene&) {
            Engine::GameObject::Create("Main").AddComponent<Main>();
        });
    }
    // Starts the main scene directly and runs until the environment is loaded.
    App& BootMain() {
        // Launcher is skipped, so launcherLoads is still 0 when a test takes over.
        Engine::SceneManager::LoadScene(1);
        Step();
        // No configuration can be loaded here, so the failure message itself marks the point the
        // boot has to reach.
        EXPECT_TRUE(Until([] { return capture.Contains("[VeskConfig] Load VeskConfig failed"); }, 10));
        App* app = Engine::GameObject::FindObjectOfType<App>();
        EXPECT_NE(app, nullptr);
        return *app;
    }
    // Static, so that the lambda in BootMain can use it without capturing anything and one capture
    // serves the whole suite.
    static inline KeloTest::LogCapture capture{true};
    int launcherLoads = 0;
};

TEST_F(AppRoot, DirectStartRegistersInitialisesAndTearsDownInOrder) {
    capture.Clear();
    App& app = BootMain();
    Strings expected = {"[App] Register Managers", "[App] Init Managers"};
    for (auto& l : Lines("Init")) expected.push_back(l);
    // Keeps only the root's own lines and the managers' Init lines, in log order. Other output in
    // between does no harm, but a swapped, repeated or absent line makes the lists differ.
    Strings seen;
    auto inits = Lines("Init");
    for (auto& t : capture.Texts())
        if (t.rfind("[App]", 0) == 0 || std::count(inits.begin(), inits.end(), t)) seen.push_back(t);
    EXPECT_EQ(seen, expected);
    EXPECT_TRUE(app.IsManagerInited());
    EXPECT_EQ(app.ManagerCount(), 10u);
    EXPECT_EQ(RuntimeRef::App(), &app);
    // every manager object hangs under the root, which survives scene loads
    auto* root = Engine::GameObject::Find("AppRoot");
    ASSERT_NE(root, nullptr);
    EXPECT_NE(root->FindChild("Kelo.TimeManager"), nullptr);
    EXPECT_NE(root->FindChild("Kelo.LuaManager"), nullptr);
    // A scene load destroys what belongs to the old scene; the root is held by the scene that
    // outlives such loads.
    EXPECT_EQ(root->scene(), &Engine::SceneManager::DontDestroyOnLoadScene());

    capture.Clear();
    Engine::Shutdown();
    // Managers are freed in the order they were initialised, not in reverse.
    Strings freed = {"[App] Free Managers"};
    for (auto& l : Lines("Free")) freed.push_back(l);
    Strings seenFree;
    auto frees = Lines("Free");
    for (auto& t : capture.Texts())
        if (t == "[App] Free Managers" || std::count(frees.begin(), frees.end(), t)) seenFree.push_back(t);
    EXPECT_EQ(seenFree, freed);
    EXPECT_TRUE(capture.Contains("[VeskConfig] Clear"));
    EXPECT_EQ(Engine::GameObject::Find("Kelo.TimeManager"), nullptr);
}

TEST_F(AppRoot, TicksForwardsAndReportsScriptErrors) {
    App& app = BootMain();
    FakeLua lua;
    // The registry now points at a local variable. The fixture's TearDown empties the registry
    // before it takes the engine down, so the tear-down does not reach an object that has gone.
    RuntimeRef::SetLuaManager(&lua);
    Frames(3);
    // The fake came in after the boot, so the list holds no "Main", just one Tick for each of the
    // three frames.
    EXPECT_EQ(lua.calls, (Strings{"Tick", "Tick", "Tick"}));
    lua.calls.clear();
    lua.failQuit = true;
    capture.Clear();
    app.OnApplicationQuit();
    EXPECT_EQ(lua.calls, (Strings{"Quit"}));
    // The exception stays inside the quit handler and becomes one error: the message, a line
    // break, then the Lua traceback.
    EXPECT_EQ(capture.Errors(), (Strings{"LuaManager Run Quit Script Exception: quit failed\nstack traceback:\n\tMain.lua:9"}));
}

TEST_F(AppRoot, UnloadRunsFreeOnlyInMainAndReloadsNothing) {
    App& app = BootMain();
    // The root runs the Free script depending on the active scene's name, so the test makes sure
    // of it first.
    ASSERT_EQ(Engine::SceneManager::GetActiveScene().name(), "Main");
    FakeLua lua;
    // A throwing Free script must not cut the unload short: the restart callback below still has
    // to run once.
    lua.failFree = true;
    RuntimeRef::SetLuaManager(&lua);
    int restarts = 0;
    app.AddAppRestart([&] { ++restarts; });
    capture.Clear();
    RuntimeRef::App()->Unload();
    EXPECT_EQ(lua.calls, (Strings{"Free"}));
    EXPECT_EQ(capture.Errors(), (Strings{"LuaManager Run Free Script Exception: free failed\nstack traceback:\n\tMain.lua:3"}));
    EXPECT_EQ(restarts, 1);
    Step();
    EXPECT_EQ(Engine::GameObject::Find("AppRoot"), nullptr);
    EXPECT_TRUE(capture.Contains("[App] Free Managers"));
    EXPECT_EQ(launcherLoads, 0);  // an unload alone does not reload the first scene
    App::UnloadApp();  // no root any more: nothing happens
}

TEST_F(AppRoot, UnloadOutsideMainSkipsTheFreeScript) {
    // a root built on a scene not named "Main"
    Engine::SceneManager::RegisterScene(2, "Other", [](Engine::Scene&) {});
    Engine::SceneManager::LoadScene(2);
    Step();
    // This scene has no Main component to start the root, so the registry is filled and the root
    // created by hand, in that order.
    App::InitRuntimeRef();
    App& app = App::LoadApp();
    Frames(2);
    FakeLua lua;
    RuntimeRef::SetLuaManager(&lua);
    int restarts = 0;
    app.OnRestartCallback.Add([&] { ++restarts; });
    App::UnloadApp();
    // Ticks say nothing about the unload. With them removed, any entry left over would be a script
    // call such as Free.
    lua.calls.erase(std::remove(lua.calls.begin(), lua.calls.end(), "Tick"), lua.calls.end());
    EXPECT_TRUE(lua.calls.empty());
    EXPECT_EQ(restarts, 1);
    Step();
    EXPECT_EQ(Engine::GameObject::Find("AppRoot"), nullptr);
}

TEST_F(AppRoot, RestartDestroysUiAndAudioAndReloadsTheFirstScene) {
    BootMain();
    Engine::GameObject::Create("UI");  // "Audio" does not exist: no error
    // Moved to the surviving scene, UI would outlast the scene change, so its absence later on is
    // the restart's doing.
    Engine::DontDestroyOnLoad(*Engine::GameObject::Find("UI"));
    capture.Clear();
    App::Restart();
    // The registry is emptied during the call itself, while the objects are looked for only after
    // the next frame.
    EXPECT_EQ(RuntimeRef::ResourceManager(), nullptr);
    EXPECT_EQ(RuntimeRef::VeskConfig(), nullptr);
    Step();
    EXPECT_EQ(Engine::GameObject::Find("UI"), nullptr);
    EXPECT_EQ(Engine::GameObject::Find("AppRoot"), nullptr);
    EXPECT_EQ(launcherLoads, 1);
    EXPECT_EQ(Engine::SceneManager::GetActiveScene().buildIndex(), 0);
    for (auto& e : capture.Errors()) EXPECT_EQ(e.rfind("[App]", 0), std::string::npos) << e;  // no content here: only the root counts
    // the next boot builds fresh managers
    Engine::SceneManager::LoadScene(1);
    Step();
    EXPECT_TRUE(Until([] { return Engine::GameObject::Find("AppRoot/Kelo.LuaManager") != nullptr; }, 5));
}

// The restart's unload of unused assets comes after the tear-down it follows, when the previous
// session's objects no longer hold their assets.
TEST_F(AppRoot, RestartUnloadsUnusedAssetsAfterTheTearDown) {
    BootMain();
    Engine::GameObject::Create("UI");
    Engine::DontDestroyOnLoad(*Engine::GameObject::Find("UI"));
    capture.Clear();
    // The hook is static and outlives this test, so the previous function is kept and put back at
    // the end.
    auto saved = App::UnloadUnusedAssets;
    Strings seen;  // what was still there at each unload
    App::UnloadUnusedAssets = [&] {
        std::string left;
        for (const char* name : {"UI", "AppRoot"})
            if (Engine::GameObject::Find(name)) left += std::string(name) + " ";
        seen.push_back(left.empty() ? "nothing" : left);
    };
    App::Restart();
    Step();
    Step();
    App::UnloadUnusedAssets = saved;
    // One entry proves two things: the unload ran exactly once over both frames, and neither UI
    // nor AppRoot could still be found then.
    EXPECT_EQ(seen, Strings{"nothing"});
}

struct ExtCase {
    const char* setting;
    Strings infos;   // lines after "[App] There are N Extra Manager(s) found"
    Strings errors;
    size_t loaded;
};

// The setting is split at ";" with empty parts kept and spaces not trimmed. A part without a dot
// gets "Kelo." in front: "SdkManager;;Kelo.NetworkManager" gives three parts, the middle one
// becomes the invalid name "Kelo.", and two managers load. "Other.Thing" has a dot and is looked
// up as it stands.
TEST_F(AppRoot, ExtraManagersByConfiguration) {
    const ExtCase cases[] = {
        {"SdkManager;;Kelo.NetworkManager", {"[App] Register Extra Manager : SdkManager", "[App] Register Extra Manager : ",
                                             "[App] Register Extra Manager : Kelo.NetworkManager"},
         {"[App] Invalid Extra Manager Name : Kelo."}, 2},
        {"TimeManager;", {"[App] Register Extra Manager : TimeManager", "[App] Register Extra Manager : "},
         {"[App] Invalid Extra Manager Name : Kelo."}, 1},
        {"SdkManager; LogManager", {"[App] Register Extra Manager : SdkManager", "[App] Register Extra Manager :  LogManager"},
         {"[App] Invalid Extra Manager Name : Kelo. LogManager"}, 1},
        {"Other.Thing", {"[App] Register Extra Manager : Other.Thing"}, {"[App] Invalid Extra Manager Name : Other.Thing"}, 0},
    };
    App& app = BootMain();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.setting);
        SetConfig("ExtManagers", std::string(c.setting));
        capture.Clear();
        // The same root is configured again for each case, and the expected counts 2, 1, 1, 0 show
        // that a call replaces the previous extra managers instead of adding to them.
        app.InitExtMgrs();
        Strings infos;
        for (auto& t : capture.WithPrefix("[App] Register Extra Manager")) infos.push_back(t);
        EXPECT_EQ(infos, c.infos);
        EXPECT_EQ(capture.Errors(), c.errors);
        EXPECT_EQ(app.ExtManagerCount(), c.loaded);
        EXPECT_EQ(capture.Count("[App] Init Extra Managers"), c.loaded ? 1u : 0u);
        EXPECT_TRUE(capture.Contains("[App] There are " + std::to_string(c.infos.size()) + " Extra Manager(s) found"));
    }
    SetConfig("ExtManagers", std::string());
    capture.Clear();
    app.InitExtMgrs();
    EXPECT_EQ(app.ExtManagerCount(), 0u);
    EXPECT_TRUE(capture.WithPrefix("[App] There are").empty());
}

TEST_F(AppRoot, NullManagerIsReportedAndSkipped) {
    auto& go = Engine::GameObject::Create("AppRoot");
    App& app = go.AddComponent<App>();
    // Registration and initialisation are called separately here, which leaves a gap in which to
    // remove one manager.
    app.RegisterManagers();
    // Immediate destruction is needed because InitManagers follows in the same frame.
    Engine::DestroyImmediate(Engine::GameObject::Find("Kelo.PoolManager"));
    capture.Clear();
    app.InitManagers();
    EXPECT_EQ(capture.Errors(), (Strings{"is null : 2"}));
    // LuaManager is last in the list, so its line shows that the loop went on past the gap at
    // index 2.
    EXPECT_TRUE(capture.Contains("[LuaManager] Init"));
    EXPECT_TRUE(app.IsManagerInited());
}
