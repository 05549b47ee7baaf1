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

}  // namespace
}  // namespace RmTest
