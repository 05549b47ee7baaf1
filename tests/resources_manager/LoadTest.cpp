// Synchronous, asynchronous and queued loads, dependencies, scenes, unloads and load errors.
#include "platform/assets/DocumentAsset.h"
#include "platform/assets/Material.h"
#include "platform/assets/TextAsset.h"
#include "platform/engine/Debug.h"
#include "platform/engine/Scene.h"
#include "tests/resources_manager/ResourceTestSupport.h"

namespace RmTest {
namespace {

using Engine::Debug;
using Engine::Object;
using Engine::Ref;
using Engine::TextAsset;
using Kelo::AssetCallback;

// This prefab lives in game/ui/login.pack, which needs materials.pack and shaders.pack, while
// materials.pack itself needs shaders.pack. Loading it therefore exercises a dependency that is
// reached twice but may be read only once.
constexpr const char* kPanel = "Assets/Game/UI/Login/LoginPanel.prefab";
constexpr const char* kTitle = "Assets/Game/UI/Login/Title.txt";
// Its bundle, game/text.pack, brings in no other bundle, so one load of this path costs exactly
// one read. Several exact log comparisons below rely on that.
constexpr const char* kHello = "Assets/Game/Text/hello.txt";
constexpr const char* kMaterial = "Assets/Game/Materials/Plain.mat";
constexpr const char* kItem = "Assets/Game/Config/cfg_item.bytes";

std::string TextOf(const Ref<Object>& asset) {
    auto text = Engine::RefCast<TextAsset>(asset);
    return text ? std::string(text->Text()) : std::string("<none>");
}

// Remembers what a load handed back and how often.
struct Received {
    // Null both before an answer and after an answer of none; only `calls` tells the two apart.
    Ref<Object> asset;
    int calls = 0;
    // The callback holds a pointer to this object, so the object must stay in place until the load
    // has answered. The marker is copied into the callback and logged after the fields are set,
    // which puts the moment of the answer in order among the manager's own log lines.
    AssetCallback Callback(std::string marker = {}) {
        return AssetCallback([this, marker](Ref<Object> a) {
            asset = a;
            ++calls;
            if (!marker.empty()) Debug::Log(marker);
        });
    }
};

TEST_F(ResourceManagerTest, SyncLoadOpensTheBundleThenEachDependencyOnce) {
    Boot();
    auto panel = rm->Load<Engine::GameObjectTemplate>(kPanel);
    ASSERT_TRUE(panel);
    EXPECT_EQ(panel->Name(), "LoginPanel");
    // The comparison fixes both order and count: the asset's own bundle comes first, then its
    // dependencies. shaders.pack is needed by the two bundles before it and still appears once.
    EXPECT_EQ(After("[ResourceManager] DoLoadAssetBundleSyn : "),
              (std::vector<std::string>{PackagePath("game/ui/login.pack"), PackagePath("game/materials.pack"),
                                        PackagePath("game/shaders.pack")}));

    // everything is open now: a load from a dependency reads nothing again
    log.Clear();
    auto material = rm->Load<Engine::Material>(kMaterial);
    ASSERT_TRUE(material);
    EXPECT_TRUE(log.WithPrefix("[ResourceManager] DoLoadAssetBundleSyn").empty());
    EXPECT_TRUE(log.Errors().empty());
}

TEST_F(ResourceManagerTest, AsyncLoadsShareOneReadOfEachBundle) {
    Boot();
    Received panel, title, material;
    // False as the last argument bypasses the queue, so all three loads are in flight together.
    // The first two share login.pack, and the third wants a bundle that the first two need as a
    // dependency.
    rm->LoadAsync(kPanel, panel.Callback(), false);
    rm->LoadAsync(kTitle, title.Callback(), false);
    rm->LoadAsync(kMaterial, material.Callback(), false);
    EXPECT_EQ(panel.calls + title.calls + material.calls, 0) << "asynchronous loads never finish inside the call";
    ASSERT_TRUE(UntilReal([&] { return panel.calls && title.calls && material.calls; }));
    // The wait ends as soon as each count is nonzero. These extra frames give a wrongly repeated
    // callback time to arrive before the counts are compared with exactly 1.
    Frames(3);

    EXPECT_EQ(panel.calls, 1);
    EXPECT_EQ(title.calls, 1);
    EXPECT_EQ(material.calls, 1);
    EXPECT_EQ(panel.asset->Name(), "LoginPanel");
    EXPECT_EQ(TextOf(title.asset), "Welcome back");
    EXPECT_TRUE(Engine::RefCast<Engine::Material>(material.asset));
    auto reads = After("[ResourceManager] LoadAssetBundle : ");
    // The order in which overlapping loads start their reads is not part of the rule here. Sorting
    // removes it but keeps duplicates, so a bundle read twice would still break the comparison.
    std::sort(reads.begin(), reads.end());
    EXPECT_EQ(reads, (std::vector<std::string>{PackagePath("game/materials.pack"), PackagePath("game/shaders.pack"),
                                               PackagePath("game/ui/login.pack")}));
    EXPECT_TRUE(log.Contains("AB依赖数量: " + Stored("game/ui/login.pack") + ", 2"));
    EXPECT_TRUE(log.Errors().empty());
}

TEST_F(ResourceManagerTest, AsyncLoadOpensTheBundleBeforeItsDependencies) {
    Boot();
    Received panel;
    rm->LoadAsync(kPanel, panel.Callback("panel loaded"), false);
    ASSERT_TRUE(UntilReal([&] { return panel.calls == 1; }));
    const std::string login = Stored("game/ui/login.pack"), materials = Stored("game/materials.pack"),
                      shaders = Stored("game/shaders.pack");
    auto texts = log.Texts();
    std::vector<std::string> flow;
    // Only reads, dependency steps and the callback's marker are kept, so other log lines cannot
    // disturb the sequence.
    for (auto& t : texts)
        if (t.starts_with("[ResourceManager] LoadAssetBundle") || t.starts_with("Load Depends") ||
            t.starts_with("AB依赖数量") || t == "panel loaded")
            flow.push_back(t);
    // login.pack announces 2 dependencies, but shaders.pack is announced once, under
    // materials.pack, whose own count is 1. By the time login.pack's second dependency is due,
    // that bundle has already been opened, so no second step or read appears. The marker comes
    // last: the callback waits for the whole chain.
    EXPECT_EQ(flow, (std::vector<std::string>{
                        "[ResourceManager] LoadAssetBundle : " + PackagePath("game/ui/login.pack"),
                        "AB依赖数量: " + login + ", 2",
                        "Load Depends game/materials.pack",
                        "[ResourceManager] LoadAssetBundle : " + PackagePath("game/materials.pack"),
                        "AB依赖数量: " + materials + ", 1",
                        "Load Depends game/shaders.pack",
                        "[ResourceManager] LoadAssetBundle : " + PackagePath("game/shaders.pack"),
                        "AB依赖数量: " + shaders + ", 0",
                        "panel loaded",
                    }));
}

TEST_F(ResourceManagerTest, SyncLoadDuringAnAsyncReadOfItsBundleAnswersNone) {
    Boot();
    Received title;
    rm->LoadAsync(kTitle, title.Callback(), false);
    // No frame has run since the call, so this shows that LoadAsync starts the bundle read at
    // once. The synchronous load below depends on meeting the bundle in this half-open state.
    ASSERT_TRUE(rm->IsBundleOpening(Stored("game/ui/login.pack")));

    // The synchronous load neither waits for the pending read nor starts its own. It answers none
    // and reports the asset by its lower-case path.
    EXPECT_FALSE(rm->LoadObject(kPanel));
    EXPECT_TRUE(log.Contains(
        "[ResourceManager] Asset Bundle file does not contains the required asset : assets/game/ui/login/loginpanel.prefab"));
    EXPECT_TRUE(log.WithPrefix("[ResourceManager] DoLoadAssetBundleSyn").empty()) << "the bundle is not read twice";

    ASSERT_TRUE(UntilReal([&] { return title.calls == 1; }));
    EXPECT_EQ(TextOf(title.asset), "Welcome back");
    EXPECT_TRUE(rm->LoadObject(kPanel)) << "once the read ended the same load succeeds";
}

TEST_F(ResourceManagerTest, QueuedLoadsRunOneAtATimeInOrder) {
    Boot();
    Received hello, title, item;
    rm->LoadAsync(kHello, hello.Callback("hello done"), true);
    rm->LoadAsync(kTitle, title.Callback("title done"), true);
    // LoadAsyncQueue joins the same queue that LoadAsync uses when its last argument is true, as
    // the count of 3 shows. No frame has run yet, so the first load is still counted too.
    rm->LoadAsyncQueue(kItem, item.Callback("item done"));
    EXPECT_EQ(rm->AsyncQueueCount(), 3u);
    EXPECT_TRUE(rm->OpenBundleNames().empty());
    // Waiting for the last load is enough, because the queue reaches it only after the two before
    // it have answered.
    ASSERT_TRUE(UntilReal([&] { return item.calls == 1; }));

    std::vector<std::string> flow;
    for (auto& t : log.Texts())
        if (t.starts_with("[ResourceManager] LoadAssetBundle : ") || t.ends_with(" done")) flow.push_back(t);
    // Each "done" stands before the next load's first read. A queued load thus holds the queue
    // until its callback has run, not merely until its bundle is open; the title keeps it through
    // three reads.
    EXPECT_EQ(flow, (std::vector<std::string>{
                        "[ResourceManager] LoadAssetBundle : " + PackagePath("game/text.pack"),
                        "hello done",
                        "[ResourceManager] LoadAssetBundle : " + PackagePath("game/ui/login.pack"),
                        "[ResourceManager] LoadAssetBundle : " + PackagePath("game/materials.pack"),
                        "[ResourceManager] LoadAssetBundle : " + PackagePath("game/shaders.pack"),
                        "title done",
                        "[ResourceManager] LoadAssetBundle : " + PackagePath("game/config/cfg_item.pack"),
                        "item done",
                    }));
    EXPECT_EQ(TextOf(item.asset), "return { sword = 10, shield = 20 }\n");
    EXPECT_EQ(rm->AsyncQueueCount(), 0u);
}

TEST_F(ResourceManagerTest, UnqueuedLoadsRunAlongsideEachOther) {
    Boot();
    Received hello, item;
    rm->LoadAsync(kHello, hello.Callback("hello done"), false);
    rm->LoadAsync(kItem, item.Callback("item done"), false);
    // both reads start inside the calls, before either finished
    EXPECT_EQ(log.WithPrefix("[ResourceManager] LoadAssetBundle : ").size(), 2u);
    // Besides checking that both loads answer, this wait keeps the two local receivers alive until
    // their callbacks have run.
    ASSERT_TRUE(UntilReal([&] { return hello.calls && item.calls; }));
}

TEST_F(ResourceManagerTest, UnloadsKeepOrDestroyLoadedAssets) {
    Boot();
    const std::string text = Stored("game/text.pack");
    auto first = rm->Load<TextAsset>(kHello);
    ASSERT_TRUE(first);
    // False closes the bundles but leaves the assets loaded from them usable, which `first` goes
    // on to show.
    rm->UnloadAssetBundles(false);
    EXPECT_EQ(log.Texts(), (std::vector<std::string>{"[ResourceManager] DoLoadAssetBundleSyn : " + PackagePath("game/text.pack"),
                                                     "[UnloadAssetBundles]AssetBundle Dictionary count 1",
                                                     "[ResourceManager] Unload AssetBundle: " + text}));
    ASSERT_TRUE(first) << "kept: loaded before a close without destruction";
    EXPECT_EQ(first->Text(), "hello from the package");
    EXPECT_FALSE(rm->IsBundleOpen(text));

    log.Clear();
    // The bundle was closed, so this load opens it anew and yields a separate copy. From here on
    // `first` belongs to the closed opening and `second` to the current one.
    auto second = rm->Load<TextAsset>(kHello);
    ASSERT_TRUE(second);
    EXPECT_EQ(log.WithPrefix("[ResourceManager] DoLoadAssetBundleSyn : ").size(), 1u) << "a later load reopens";

    log.Clear();
    // This form takes an asset path and finds the bundle from it. True also destroys what came
    // from the current opening, so `second` becomes null while `first` survives.
    rm->UnloadAssetBundle(kHello, true);
    EXPECT_EQ(log.Texts(), (std::vector<std::string>{"------------------- " + text + ", " + text, "FindBundle - " + text}));
    EXPECT_FALSE(second) << "destroyed with its bundle";
    EXPECT_TRUE(first) << "the earlier copy no longer belongs to any bundle";
    EXPECT_FALSE(rm->IsBundleOpen(text));
}

TEST_F(ResourceManagerTest, UnloadOfOneBundleLeavesItsDependenciesOpen) {
    Boot();
    ASSERT_TRUE(rm->LoadObject(kPanel));
    // The manifest knows this bundle but nothing has opened it. The request is logged and
    // otherwise has no effect on the open bundles.
    rm->UnloadAssetBundle("Assets/Game/UI/Common/Button.prefab", false);
    EXPECT_EQ(log.Texts().back(), "------------------- " + Stored("game/ui/common.pack") + ", " + Stored("game/ui/common.pack"));
    EXPECT_TRUE(log.WithPrefix("FindBundle").empty()) << "not open: only the dashed line";

    rm->UnloadAssetBundle(kPanel, false);
    // Loading the panel opened three bundles and this unload closed one. Dependencies are not
    // released along with the bundle that brought them in; they need an unload of their own.
    EXPECT_EQ(rm->OpenBundleNames(), (std::vector<std::string>{Stored("game/materials.pack"), Stored("game/shaders.pack")}));
}

struct MissingCase {
    const char* asset;
    std::vector<std::string> lines;  // every line the synchronous load writes past its reads
};

TEST_F(ResourceManagerTest, MissingAssetsAndBundlesAreReported) {
    Boot();
    // The first path falls in a bundle that exists but lacks the asset, so the bundle is opened
    // and one line follows. The second maps to a bundle the manifest does not know, so the name is
    // reported without a hash and then the asset is reported as absent.
    const MissingCase cases[] = {
        {"Assets/Game/UI/Login/Missing.prefab", {"[ResourceManager] Load asset failed: assets/game/ui/login/missing.prefab"}},
        {"Assets/Game/Nowhere/x.txt",
         {"不存在的ab包:game/nowhere.pack",
          "[ResourceManager] Asset Bundle file does not contains the required asset : assets/game/nowhere/x.txt"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.asset);
        log.Clear();
        EXPECT_FALSE(rm->LoadObject(c.asset));
        std::vector<std::string> lines;
        // The first case really opens bundles and so also logs its reads. Those lines and the ones
        // starting with the stack prefix are dropped, leaving just the reports to compare.
        for (auto& t : log.Texts())
            if (!t.starts_with("[ResourceManager] DoLoadAssetBundleSyn : ") && !t.starts_with("堆栈信息")) lines.push_back(t);
        EXPECT_EQ(lines, c.lines);
    }

    // asynchronously: a missing asset of an open bundle answers none, an unknown bundle never answers
    Received missing, unknown;
    rm->LoadAsync("Assets/Game/UI/Login/Missing.prefab", missing.Callback(), false);
    rm->LoadAsync("Assets/Game/Nowhere/x.txt", unknown.Callback(), false);
    // Only the first receiver can be waited for. The ten frames after it give the other load a
    // chance to answer before its count is checked to be still zero.
    ASSERT_TRUE(UntilReal([&] { return missing.calls == 1; }));
    Frames(10);
    EXPECT_FALSE(missing.asset);
    EXPECT_EQ(unknown.calls, 0);
    // The log was last cleared before the second case of the loop, so its synchronous load
    // contributes one line and the asynchronous load just made contributes the other.
    EXPECT_EQ(log.Count("[ResourceManager] Asset Bundle file does not contains the required asset : assets/game/nowhere/x.txt"), 2u);

    log.Clear();
    // With no callback there is nothing to count, so the end of this load is recognised by its log
    // line alone.
    rm->LoadAsync(kHello, nullptr, false);
    ASSERT_TRUE(UntilReal([&] { return log.Contains("[ResourceManager] LoadAssetAsync failed: assets/game/text/hello.txt"); }));
}

TEST_F(ResourceManagerTest, MissingBundleFileIsReportedAndItsDependenciesStillOpen) {
    // The copy must be in place before Boot, so that the manifest and the later reads use the same
    // folder and the packaged original stays intact.
    fs::path content = CopyPackage();
    Boot();
    const std::string login = Stored("game/ui/login.pack"), text = Stored("game/text.pack");
    // Deleting after Boot leaves the manifest still naming both bundles. The loads therefore fail
    // at reading the file, not at looking up the name.
    fs::remove(content / login);
    fs::remove(content / text);

    EXPECT_FALSE(rm->LoadObject(kPanel));
    EXPECT_EQ(log.Errors(), std::vector<std::string>{"[ResourceManager] DoLoadAssetBundleSyn Fail: " + login});
    EXPECT_EQ(rm->OpenBundleNames(), (std::vector<std::string>{Stored("game/materials.pack"), Stored("game/shaders.pack")}));

    log.Clear();
    Received hello;
    rm->LoadAsync(kHello, hello.Callback(), false);
    // The callback is never called in this case, so waiting on it would run into the time bound.
    // The end of the opening state marks the failed read instead.
    ASSERT_TRUE(UntilReal([&] { return !rm->IsBundleOpening(text); }));
    Frames(5);
    EXPECT_EQ(log.Errors(), std::vector<std::string>{"[ResourceManager] DoLoadAssetBundle Fail: " + text});
    EXPECT_EQ(hello.calls, 0) << "the asset step finds no open bundle";

    // nothing remembers the failure
    fs::copy_file(KELO_RM_PACKAGE / fs::path("windows") / text, content / text);
    EXPECT_EQ(TextOf(rm->LoadObject(kHello)), "hello from the package");
}

TEST_F(ResourceManagerTest, LoadBeforeTheManifestFindsNoBundle) {
    // Boot is deliberately left out, so no manifest is loaded. The load must answer none and leave
    // the manager without an open bundle.
    EXPECT_FALSE(rm->LoadObject(kHello));
    EXPECT_TRUE(log.Contains("[ResourceManager] _allManifest is null"));
    EXPECT_TRUE(rm->OpenBundleNames().empty());
}

TEST_F(ResourceManagerTest, ScenesLoadByNameOnceTheirBundleIsOpen) {
    Boot();
    // The short name "scenes" stands for game/scenes.pack. The bundle has to be open first,
    // because the scene load itself opens none.
    ASSERT_TRUE(Run(rm->LoadAssetBundle("scenes")));
    log.Clear();
    Received done;
    // The callback still fires once when the scene is in, but it carries no asset; the active
    // scene and its objects are the evidence of success.
    rm->LoadAsync("Assets/Game/Scenes/Battle.scene", done.Callback(), false);
    EXPECT_TRUE(log.WithPrefix("[ResourceManager]").empty()) << "scenes never go through bundles here";
    ASSERT_TRUE(UntilReal([&] { return done.calls == 1; }));
    EXPECT_FALSE(done.asset);
    EXPECT_EQ(Engine::SceneManager::GetActiveScene().name(), "Battle");
    EXPECT_NE(Engine::GameObject::Find("Arena/Spawn"), nullptr);

    // the synchronous form also starts the load and answers none at once
    EXPECT_FALSE(rm->LoadObject("Game/Scenes/Battle.scene"));
    // The synchronous call returned none and offers no callback, so frames are run until the scene
    // it started has loaded.
    Frames(2);
    EXPECT_EQ(Engine::SceneManager::GetActiveScene().name(), "Battle");
    EXPECT_TRUE(rm->IsBundleOpen(Stored("game/scenes.pack"))) << "the manager survives the scene switch";
}

// Static hooks of the manager, restored however a test ends.
struct HookGuard {
    // The hooks are static and the ones set below capture locals by reference. A failing ASSERT
    // returns early from the test, and this destructor still removes them before another test can
    // trigger a call into dead variables.
    ~HookGuard() {
        Kelo::ResourceManager::ShowABLoadTime = nullptr;
        Kelo::ResourceManager::CurrentLanguage = nullptr;
        Kelo::ResourceManager::GetPrefabPath = nullptr;
    }
};

TEST_F(ResourceManagerTest, EveryBundleReadIsTimedBeforeAndAfter) {
    Boot();
    HookGuard guard;
    std::vector<std::pair<std::string, std::string>> marks;
    std::vector<int> stages;
    Kelo::ResourceManager::ShowABLoadTime = [&](uint64_t, const std::string& name, const std::string& label, int stage) {
        marks.emplace_back(name, label);
        stages.push_back(stage);
    };
    const std::string text = Stored("game/text.pack");
    ASSERT_TRUE(rm->LoadObject(kHello));
    // A read produces two marks under the stored name: stage 0 with an empty label before it, then
    // stage 1 labelled with the method that did the reading.
    EXPECT_EQ(marks, (std::vector<std::pair<std::string, std::string>>{{text, ""}, {text, "DoLoadAssetBundleSyn"}}));
    EXPECT_EQ(stages, (std::vector<int>{0, 1}));

    marks.clear();
    ASSERT_TRUE(rm->LoadObject(kHello));
    EXPECT_TRUE(marks.empty()) << "an open bundle is not read";

    // Closing the bundle forces the asynchronous load to read it again. `marks` is still empty at
    // this point, so the next comparison covers that read alone.
    rm->UnloadAssetBundles(false);
    Received hello;
    rm->LoadAsync(kHello, hello.Callback(), false);
    ASSERT_TRUE(UntilReal([&] { return hello.calls == 1; }));
    EXPECT_EQ(marks, (std::vector<std::pair<std::string, std::string>>{{text, ""}, {text, "DoLoadAssetBundle"}}));
}

struct LocalisedCase {
    const char* name;
    int32_t language;
    const char* asset;
    bool queued;
    bool substituted;
};

TEST_F(ResourceManagerTest, AsyncLoadsOfChineseTemplatesTakeTheLocalisedPath) {
    Boot();
    HookGuard guard;
    int32_t language = 1;
    std::vector<std::string> asked;
    // Captured by reference, so each row can switch the language without installing the hook
    // again.
    Kelo::ResourceManager::CurrentLanguage = [&] { return language; };
    // The hook records what it was asked and then answers with a path that exists. A loaded
    // LoginPanel is therefore proof that the replacement path was the one used.
    Kelo::ResourceManager::GetPrefabPath = [&](std::string_view asset) {
        asked.emplace_back(asset);
        return std::string(kPanel);
    };
    // Substitution needs four things together: an asynchronous load, a language other than 1,
    // "zh_CN" in exactly that case, and a .prefab path. Each of the last four rows breaks one of
    // these, and the queued flag is varied to show that it plays no part.
    const LocalisedCase cases[] = {
        {"other language", 2, "Assets/Game/UI/zh_CN/Panel.prefab", false, true},
        {"language 0 is not 1 either", 0, "Assets/Game/UI/zh_CN/Panel.prefab", true, true},
        {"language 1", 1, "Assets/Game/UI/zh_CN/Panel.prefab", false, false},
        {"no zh_CN", 2, "Assets/Game/UI/en/Panel.prefab", false, false},
        {"zh_CN matched by case", 2, "assets/game/ui/zh_cn/panel.prefab", false, false},
        {"not a template", 2, "Assets/Game/UI/zh_CN/Title.txt", true, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        language = c.language;
        asked.clear();
        Received got;
        rm->LoadAsync(c.asset, got.Callback(), c.queued);
        if (c.substituted) {
            // Checked before any frame runs: the path is replaced inside the LoadAsync call, for
            // queued loads too, not when the load later gets its turn.
            EXPECT_EQ(asked, std::vector<std::string>{c.asset});
            ASSERT_TRUE(UntilReal([&] { return got.calls == 1; }));
            ASSERT_TRUE(got.asset);
            EXPECT_EQ(got.asset->Name(), "LoginPanel");
        } else {
            EXPECT_TRUE(asked.empty());
            Frames(5);
            EXPECT_EQ(got.calls, 0) << "the unlocalised path names no bundle";
        }
    }

    // The language is set to one that made the asynchronous load substitute, so the synchronous
    // call is the only difference left.
    language = 2;
    asked.clear();
    EXPECT_FALSE(rm->LoadObject("Assets/Game/UI/zh_CN/Panel.prefab"));
    EXPECT_TRUE(asked.empty()) << "the synchronous load never substitutes";
}

}  // namespace
}  // namespace RmTest
