// The root's environment load against built content: manifest and packing rules for real.
#include "root/App.h"
#include "tests/resources_manager/ResourceTestSupport.h"

namespace RmTest {
namespace {

using Kelo::App;
using Kelo::ResourceManager;

TEST_F(ContentTest, InitEnvLoadsTheManifestAndThePackingRules) {
    App::InitRuntimeRef();
    App& app = App::LoadApp();
    bool inited = false, finished = false;
    app.OnInitedCallback.Add([&] { inited = true; });
    ASSERT_TRUE(Until([&] { return inited; }, 10));

    ASSERT_TRUE(Run(app, app.InitEnv([&] { finished = true; })));
    EXPECT_TRUE(finished);
    auto& rm = ResourceManager::Instance();
    ASSERT_NE(rm.AllManifest(), nullptr);
    EXPECT_EQ(rm.AllManifest()->size(), StoredNames(ContentFolder()).size() - 1);
    ASSERT_NE(ResourceManager::packingRules, nullptr);
    EXPECT_EQ(ResourceManager::packingRules->SubFolderPackingPaths, std::vector<std::string>{"Assets/Game/UI"});
    EXPECT_TRUE(log.Contains("[ResourceManager] Init"));
    EXPECT_TRUE(log.Contains("Version File URL : " + Kelo::ResourceConfig::AppDataURL() + "/version.txt"));
    EXPECT_TRUE(log.Contains("[ResourceManager] DoLoadAssetBundleSyn : " + Kelo::ResourceConfig::AppDataPath() + "/" +
                             StoredNames(ContentFolder()).at("game/launcher.pack")));
    for (const auto& e : log.Errors()) EXPECT_FALSE(e.starts_with("[ResourceManager]")) << e;
}

// Stands in for the main scene's starter: the object the root's environment load runs on.
class Starter final : public Engine::Behaviour {};

// The root torn down while its environment load waits on the resource manager's routine: that
// routine stops with the manager instead of resuming into it, and the load ends without calling on.
TEST_F(ContentTest, TearDownDuringInitEnvStopsTheManagersRoutine) {
    App::InitRuntimeRef();
    App& app = App::LoadApp();
    bool inited = false, finished = false;
    app.OnInitedCallback.Add([&] { inited = true; });
    ASSERT_TRUE(Until([&] { return inited; }, 10));
    auto& starter = Engine::GameObject::Create("Main").AddComponent<Starter>();
    Engine::Ref<Starter> alive = &starter;
    bool ended = false;
    starter.StartRoutine(Track(app.InitEnv([&] { finished = true; }), &ended));
    ASSERT_FALSE(ended);  // the version file is read on a worker
    Engine::DestroyImmediate(Engine::GameObject::Find("AppRoot"));
    ASSERT_TRUE(UntilReal([&] { return ended; }));
    EXPECT_FALSE(finished);
    EXPECT_TRUE(alive);
    EXPECT_TRUE(Engine::AssetBundle::GetAllLoadedAssetBundles().empty());
    EXPECT_FALSE(log.Contains("[VeskConfig] LoadVeskConfig"));
}

// The manager torn down while a bundle it opens is still opening: the bundle is closed once it
// opens, so a later manager opens it again.
TEST_F(ResourceManagerTest, TearDownDuringAnAsyncBundleOpenLeavesNothingOpen) {
    Boot();
    rm->StartRoutine(rm->Preload());
    ASSERT_TRUE(log.Contains("[ResourceManager] LoadAssetBundle : " + PackagePath("game/ui/common.pack")));
    // torn down as the root does, before the open can finish (its result arrives on a later frame)
    rm->Free();
    Engine::DestroyImmediate(&rm->gameObject());
    ASSERT_TRUE(UntilReal([&] {
        return log.Contains("[ResourceManager] Closed " + PackagePath("game/ui/common.pack") +
                            ": it opened after its loader had stopped") ||
               !Engine::AssetBundle::GetAllLoadedAssetBundles().empty();
    }));
    EXPECT_TRUE(Engine::AssetBundle::GetAllLoadedAssetBundles().empty());

    log.Clear();
    rm = &ResourceManager::Instance();
    rm->Init(*root);
    Kelo::RuntimeRef::SetResourceManager(rm);
    Boot();
    ASSERT_TRUE(Run(rm->Preload()));
    EXPECT_EQ(rm->OpenBundleNames(), (std::vector<std::string>{Stored("game/materials.pack"), Stored("game/shaders.pack"),
                                                               Stored("game/ui/common.pack")}));
    EXPECT_TRUE(log.Errors().empty()) << log.Errors()[0];
}

}  // namespace
}  // namespace RmTest
