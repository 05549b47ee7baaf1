// The launcher's pieces in one process on engine time: the built-in texts, the patcher's progress
// display, its retry and interrupt decisions against updaters that fail on purpose, and the boot
// order of each front end with an initializer that records what it is asked.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/RuntimeRef.h"
#include "core/boot/Launcher.h"
#include "core/boot/LauncherMgr.h"
#include "core/boot/VeskLoader.h"
#include "platform/engine/Application.h"
#include "platform/engine/Debug.h"
#include "platform/engine/MainThreadQueue.h"
#include "platform/ui/NativeDialog.h"
#include "platform/ui/RawImage.h"
#include "tests/support/EngineFixture.h"
#include "tests/support/LogCapture.h"
#include "update/LanguageInfo.h"
#include "update/Patcher.h"

namespace {

using Kelo::LanguageInfo;
using Kelo::Patcher;
using Kelo::RuntimeRef;

struct TextCase {
    int32_t language;
    const char* key;
    const char* expected;
};
constexpr TextCase kTexts[] = {
    {1, "加载资源中", "加载资源中"},
    {2, "加载资源中", "加載資源中"},
    {9, "加载资源中", "Loading resources"},
    {0, "正在重启", "Restarting"},
    {2, "游戏已有最新版, 请前往下载", "遊戲已有最新版，請前往下載"},
    {9, "更新出错：", "Update error: "},
    {2, "not in the table", "not in the table"},
    {9, "有新版本需要更新(v1/v2)", "有新版本需要更新(v1/v2)"},  // a composed text shows unchanged
};

TEST(LanguageInfo, KeysTraditionalAndEnglish) {
    for (const auto& c : kTexts) {
        SCOPED_TRACE(std::to_string(c.language) + " " + c.key);
        EXPECT_EQ(LanguageInfo::GetContent(c.language, c.key), c.expected);
    }
}

// The events of one run, in order.
std::vector<std::string> g_events;

class FakeResourceUpdater final : public Kelo::IResourceUpdater {
public:
    int checkFailures = 0;  // CheckUpdate fails this many times first
    int32_t total = 0;
    bool IsForceUpdate() const override { return false; }
    bool IsForceResUpdate() const override { return false; }
    int32_t TotalSize() const override { return total; }
    Engine::Routine StartForceUpdate() override { co_return; }
    Engine::Routine StartUpdate() override {
        g_events.push_back("StartUpdate");
        co_return;
    }
    Engine::Routine CheckUpdate() override {
        g_events.push_back("CheckUpdate");
        co_await Engine::NextFrame{};
        if (checkFailures-- > 0) OnError.Invoke("no service");
        else OnSuccess.Invoke();
    }
    Engine::Routine InitLanguageUpdater() override {
        g_events.push_back("InitLanguageUpdater");
        co_return;
    }
    std::string GetOldResVersion() override { return "1.0.0"; }
    std::string GetNewResVersion() override { return "1.1.0"; }
    void OnUpdateDebugInfo(Engine::Component*) override {}
    void OnApplicationPause(bool) override {}
};

class FakeLanguageUpdater final : public Kelo::ILanguageUpdater {
public:
    int32_t answer = 9;  // the language it settles on (a fallback to English)
    Engine::Routine InitAppLang(int32_t language) override {
        g_events.push_back("InitAppLang " + std::to_string(language));
        OnInitSuccess.Invoke(answer);
        co_return;
    }
    int32_t TotalSize() const override { return 0; }
    Engine::Routine StartUpdate() override { co_return; }
    void OnApplicationPause(bool) override {}
};

class PatcherTest : public KeloTest::EngineTest {
protected:
    void SetUp() override {
        EngineTest::SetUp();
        g_events.clear();
        RuntimeRef::ResetAll();
        RuntimeRef::NewResourceUpdater = [this] { return updater; };
        RuntimeRef::NewLanguageUpdater = [this] { return lang; };
        Engine::Application::SetSystemLanguage("English");
    }
    void TearDown() override {
        RuntimeRef::ResetAll();
        Engine::NativeDialog::SetPresets({true});
        EngineTest::TearDown();
    }
    Patcher& Start() {
        auto& go = Engine::GameObject::Create("Welcome");
        go.SetActive(false);
        auto& p = go.AddComponent<Patcher>();
        p.OnFinishedCallback.Add([](int32_t code) { g_events.push_back("finished " + std::to_string(code)); });
        go.SetActive(true);
        return p;
    }
    std::shared_ptr<FakeResourceUpdater> updater = std::make_shared<FakeResourceUpdater>();
    std::shared_ptr<FakeLanguageUpdater> lang = std::make_shared<FakeLanguageUpdater>();
};

// A failed check asks the player; Retry runs the check again, which then leads on to the
// language check and, with nothing to download, the preload and the finish. Interrupt stops on
// the screen for good.
TEST_F(PatcherTest, FailedCheckIsRetriedOrInterruptedAsThePlayerAnswers) {
    struct Case {
        bool retry;
        std::vector<std::string> events;
        Patcher::UpdateState state;
    };
    const Case cases[] = {
        {true, {"CheckUpdate", "CheckUpdate", "InitLanguageUpdater", "InitAppLang 9", "finished 0"}, Patcher::UpdateState::Done},
        {false, {"CheckUpdate"}, Patcher::UpdateState::Break},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.retry ? "retry" : "interrupt");
        g_events.clear();
        updater = std::make_shared<FakeResourceUpdater>();
        updater->checkFailures = 1;
        Engine::NativeDialog::SetPresets({c.retry});
        const int asked = Engine::NativeDialog::QuestionCount();
        Patcher& p = Start();
        Engine::Ref<Patcher> ref(&p);
        Frames(120);
        ASSERT_TRUE(ref);
        EXPECT_EQ(g_events, c.events);
        EXPECT_EQ(Engine::NativeDialog::QuestionCount(), asked + 1);
        EXPECT_EQ(ref->updateState(), c.state);
        if (c.retry) {
            EXPECT_EQ(ref->phase(), Kelo::PatcherPhase::Preload);
            EXPECT_EQ(ref->language, 9);  // the language the language updater settled on
        }
        Engine::DestroyImmediate(&ref->gameObject());
    }
}

// Progress in the download phase: the phase text with both sizes, the slider and the whole
// percentage rounded down; a total of 0 means the total learned before.
TEST_F(PatcherTest, ProgressShowsSizesAndAWholePercentage) {
    auto& go = Engine::GameObject::Create("Welcome");
    go.SetActive(false);  // not started: only the display is under test
    auto& p = go.AddComponent<Patcher>();
    auto& phase = Engine::GameObject::Create("Phase").AddComponent<Engine::Text>();
    auto& percent = Engine::GameObject::Create("Percent").AddComponent<Engine::Text>();
    auto& slider = Engine::GameObject::Create("Bar").AddComponent<Engine::Slider>();
    p.PhaseText = &phase;
    p.pregerssText = &percent;
    p.progress = &slider;
    struct Case {
        int32_t language, current, total, totalSize;
        const char* phaseText;
        const char* percentText;
        float value;
    };
    const Case cases[] = {
        {9, 1536, 1048576, 0, "Updating 1.50 KB/1.00 MB", "0%", 1536.0f / 1048576},
        {1, 1536, 1048576, 0, "正在更新 1.50 KB/1.00 MB", "0%", 1536.0f / 1048576},
        {9, 524288, 0, 1048576, "Updating 512.00 KB/1.00 MB", "50%", 0.5f},
        {2, 1048575, 1048576, 0, "正在更新 1024.00 KB/1.00 MB", "99%", 1048575.0f / 1048576},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.phaseText);
        p.language = c.language;
        p.totalSize = c.totalSize;
        p.setPhase(Kelo::PatcherPhase::Update);
        p.onUpdateProgress(c.current, c.total);
        EXPECT_EQ(phase.text(), c.phaseText);
        EXPECT_EQ(percent.text(), c.percentText);
        EXPECT_FLOAT_EQ(slider.value(), c.value);
    }
    p.setPhase(Kelo::PatcherPhase::Preload);
    EXPECT_EQ(phase.text(), "加載資源中");  // language 2 from the last case
}

// An initializer that records what the front end asks of it and is ready a frame later.
class RecordingInitializer final : public Kelo::IInitializer {
public:
    Engine::Routine Start() override {
        g_events.push_back("initializer Start");
        co_await Engine::NextFrame{};
        g_events.push_back("inited");
        OnInitedCallback.Invoke();
    }
};

class FrontEndTest : public KeloTest::EngineTest {
protected:
    void SetUp() override {
        EngineTest::SetUp();
        g_events.clear();
        RuntimeRef::ResetAll();
        RuntimeRef::NewInitializer = [](Engine::GameObject&) -> std::shared_ptr<Kelo::IInitializer> {
            return std::make_shared<RecordingInitializer>();
        };
    }
    void TearDown() override {
        RuntimeRef::ResetAll();
        EngineTest::TearDown();
    }
    // The front-end lines and the recorded events, in the order they happened.
    std::vector<std::string> Order() const {
        std::vector<std::string> out;
        for (const auto& t : log.Texts())
            if (t.starts_with("[Launcher]") || t.starts_with("[VeskLoader]") || t.starts_with("[event]")) out.push_back(t);
        return out;
    }
    static void Mark(const std::string& what) { Engine::Debug::Log("[event] " + what); }
    KeloTest::LogCapture log;
};

// Splash pictures in order (a none entry skipped), each shown a second and faded; the welcome
// screen only after the last one, though the root was ready long before.
TEST_F(FrontEndTest, LauncherShowsTheWelcomeScreenOnlyAfterItsSplashes) {
    RuntimeRef::NewInitializer = [](Engine::GameObject&) -> std::shared_ptr<Kelo::IInitializer> {
        Mark("initializer made");
        return std::make_shared<RecordingInitializer>();
    };
    auto& root = Engine::GameObject::Create("Launcher");
    root.SetActive(false);
    auto& first = Engine::GameObject::Create("Splash1").AddComponent<Engine::RawImage>();
    auto& second = Engine::GameObject::Create("Splash2").AddComponent<Engine::RawImage>();
    second.SetColor({1, 1, 1, 0.03f});  // at the threshold: shown, then hidden without fading
    auto& welcome = Engine::GameObject::Create("Welcome");
    welcome.SetActive(false);
    auto& launcher = root.AddComponent<Kelo::Launcher>();
    launcher.Splashes = {&first, nullptr, &second};
    launcher.WelcomePrefab = &welcome;
    root.SetActive(true);
    EXPECT_TRUE(first.gameObject().activeSelf());
    EXPECT_FALSE(second.gameObject().activeSelf());

    Frames(30);  // half a second: still the first splash, no root asked for yet
    EXPECT_TRUE(first.gameObject().activeSelf());
    EXPECT_TRUE(g_events.empty());
    ASSERT_TRUE(Until([&] { return !first.gameObject().activeSelf(); }, 200));
    EXPECT_NEAR(first.color().a, 0.02f, 0.011f);  // faded in steps of 0.02 down to the threshold
    EXPECT_TRUE(second.gameObject().activeSelf());
    EXPECT_FALSE(welcome.activeSelf());
    ASSERT_TRUE(Until([&] { return welcome.activeSelf(); }, 200));
    EXPECT_FALSE(second.gameObject().activeSelf());
    EXPECT_FLOAT_EQ(second.color().a, 0.03f);
    const std::vector<std::string> expected{"[Launcher] vesk19 Start", "[Launcher] Show splash screens", "[Launcher] Init App",
                                            "[event] initializer made", "[Launcher] Show welcome screen"};
    EXPECT_EQ(Order(), expected);
    EXPECT_EQ(g_events, (std::vector<std::string>{"initializer Start", "inited"}));
}

// No splash entries, or only none entries: straight to the initializer; and a launcher scene
// loaded again while a live root exists shows the welcome screen with the existing managers.
TEST_F(FrontEndTest, LauncherWithoutSplashesOrWithALiveRoot) {
    struct RootStandIn final : Kelo::IApp {
        void AddAppRestart(Engine::Delegate<void()>) override {}
        void Unload() override {}
    };
    struct Case {
        const char* name;
        std::vector<Engine::Ref<Engine::RawImage>> splashes;
        bool liveRoot;
        std::vector<std::string> events;
    };
    RootStandIn standIn;
    const Case cases[] = {
        {"no entries", {}, false, {"initializer Start", "inited"}},
        {"only none entries", {nullptr, nullptr}, false, {"initializer Start", "inited"}},
        {"live root", {}, true, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        g_events.clear();
        RuntimeRef::SetApp(c.liveRoot ? &standIn : nullptr);
        auto& root = Engine::GameObject::Create("Launcher");
        root.SetActive(false);
        auto& welcome = Engine::GameObject::Create("Welcome");
        welcome.SetActive(false);
        auto& launcher = root.AddComponent<Kelo::Launcher>();
        launcher.Splashes = c.splashes;
        launcher.WelcomePrefab = &welcome;
        root.SetActive(true);
        EXPECT_TRUE(launcher._splashingEnd);
        Frames(3);
        EXPECT_TRUE(welcome.activeSelf());
        EXPECT_EQ(g_events, c.events);
        Engine::DestroyImmediate(&root);
        Engine::DestroyImmediate(&welcome);
    }
    RuntimeRef::SetApp(nullptr);
}

// The game's launcher always builds a root, shows the patcher's object a frame after the root is
// ready and its one-time canvas on the first boot and after each restart; the plain loader boots
// without a progress slider.
TEST_F(FrontEndTest, GameLauncherAndPlainLoaderBootOrder) {
    struct RootStandIn final : Kelo::IApp {
        Engine::Delegate<void()> restart;
        void AddAppRestart(Engine::Delegate<void()> d) override { restart = d; }
        void Unload() override {}
    };
    RootStandIn standIn;
    RuntimeRef::SetApp(&standIn);  // a live root does not keep it from building another
    auto& mgrObject = Engine::GameObject::Create("LauncherMgr");
    mgrObject.SetActive(false);
    auto& patcherObject = Engine::GameObject::Create("PatcherUI");
    patcherObject.SetActive(false);
    auto& mgr = mgrObject.AddComponent<LauncherMgr>();
    mgr.patherObj = &patcherObject;
    mgrObject.SetActive(true);
    EXPECT_EQ(g_events, (std::vector<std::string>{"initializer Start"}));
    Step();
    EXPECT_EQ(g_events, (std::vector<std::string>{"initializer Start", "inited"}));
    EXPECT_FALSE(patcherObject.activeSelf());  // one frame after the root is ready
    Step();
    EXPECT_TRUE(patcherObject.activeSelf());

    ::Launcher::FirstRun = true;
    for (int boot = 0; boot < 3; ++boot) {
        SCOPED_TRACE(boot);
        if (boot == 2) {
            ASSERT_TRUE(standIn.restart);
            standIn.restart();  // a restart of the root
        }
        auto& canvas = Engine::GameObject::Create("Canvas");
        canvas.SetActive(false);
        auto& go = Engine::GameObject::Create("Launcher");
        go.AddComponent<::Launcher>().m_Canvas = &canvas;
        Step();
        EXPECT_EQ(canvas.activeSelf(), boot != 1);
        Engine::DestroyImmediate(&go);
        Engine::DestroyImmediate(&canvas);
    }

    g_events.clear();
    auto& loaderObject = Engine::GameObject::Create("Loader");
    loaderObject.SetActive(false);
    auto& loader = loaderObject.AddComponent<Kelo::VeskLoader>();
    loader.GameScenePath = "Assets/Game/Scenes/Main.scene";
    loaderObject.SetActive(true);
    Frames(2);
    EXPECT_EQ(g_events, (std::vector<std::string>{"initializer Start", "inited"}));
    EXPECT_TRUE(Engine::Ref<Kelo::VeskLoader>(&loader));
    RuntimeRef::SetApp(nullptr);
}

}  // namespace
