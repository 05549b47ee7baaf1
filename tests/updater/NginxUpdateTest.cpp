// A real update end to end: kelo-pack builds version 1 (the package) and version 2 (the content
// server's folder) of a small content tree, nginx serves version 2 and the login answer, the
// updater brings a fresh persistent data folder up to date, and after a restart the resource
// manager loads the changed asset from that folder.
#include "platform/assets/AssetBundle.h"
#include "platform/assets/Resources.h"
#include "platform/assets/TextAsset.h"
#include "resources/ResourceExtract.h"
#include "resources/ResourceManager.h"
#include "tests/support/NginxServer.h"
#include "tests/updater/PackedContent.h"
#include "update/DynamicAsyncController.h"
#include "update/ResourceUpdaterFiles.h"

namespace UpdaterTest {
namespace {

class NginxUpdateTest : public UpdaterFixture {
protected:
    void SetUp() override {
        UpdaterFixture::SetUp();
        // Skipping ends SetUp here and the test body does not run, but TearDown still does; nginx
        // is then null and its reset does nothing.
        if (KeloTest::NginxServer::Program().empty()) GTEST_SKIP() << "nginx is not installed (scripts/setup.sh installs it)";
        SetConfig("SecurityAssetBundles", kSecurity);
        Kelo::VeskConfig::Instance().IsSecurityModeABFile("");
        Kelo::ResourceManager::packingRules.reset();
        Kelo::DynamicAsyncController::ResetProcessState();

        // The two trees differ only in hello.txt and secret.txt, while notes.txt and title.txt
        // stay the same. That decides which bundles the update has to fetch.
        WriteSources(work / "v1", "hello from 1.0.0", "vault 1");
        WriteSources(work / "v2", "hello from 1.1.0", "vault 2");
        ASSERT_EQ(Pack(work / "v1", work / "package", "1.0.0"), 0);
        // Only this build gets a server folder. Its packaged output goes to built, which the test
        // does not read; the updater fetches from cdn under the web folder.
        ASSERT_EQ(Pack(work / "v2", work / "built", "1.1.0", web.path() / "cdn"), 0);
        Engine::Application::SetStreamingAssetsPath((work / "package").string());
        // The server has to exist before login.json is written, because the answer contains its
        // address.
        nginx = std::make_unique<KeloTest::NginxServer>(web.path());
        WriteText(web.path() / "login.json",
                  R"({"resUrl": ")" + nginx->Url("/cdn") + R"(", "apkResVersion": "1.1.0", "apkBaseVersion": "1.0.0"})");
        SetConfig("RootURL", nginx->Url("/login.json"));
    }
    void TearDown() override {
        nginx.reset();
        Kelo::ResourceManager::Release();
        Kelo::DynamicAsyncController::Release();
        Kelo::DynamicAsyncController::ResetProcessState();
        UpdaterFixture::TearDown();
        Engine::AssetBundle::UnloadAllAssetBundles(true);
        Engine::Resources::DestroyLooseAssets();
        Kelo::ResourceManager::packingRules.reset();
    }

    // The boot's resource steps, as after a restart: extractor, manifest, packing rules.
    Kelo::ResourceManager& Boot() {
        // Dropping the manager, the bundles and the packing rules makes the next load start from
        // the files on disk. A reference returned by an earlier Boot must not be used after this.
        Kelo::ResourceManager::Release();
        Engine::AssetBundle::UnloadAllAssetBundles(true);
        Kelo::ResourceManager::packingRules.reset();
        Step();
        auto& root = Engine::GameObject::Create("AppRoot");
        Engine::DontDestroyOnLoad(root);
        auto& rm = Kelo::ResourceManager::Instance();
        rm.Init(root);
        Kelo::RuntimeRef::SetResourceManager(&rm);
        Kelo::ResourceExtract extract;
        // EXPECT rather than ASSERT, because a failing ASSERT returns without a value and this
        // function returns a reference.
        EXPECT_TRUE(Run(extract.Init()));
        extract.UpdateResourcePath();
        EXPECT_TRUE(Run(rm.LoadManifest()));
        EXPECT_TRUE(Run(rm.LoadPackingRules()));
        return rm;
    }
    std::string LoadText(Kelo::ResourceManager& rm, const char* asset) {
        auto text = rm.Load<Engine::TextAsset>(asset);
        return text ? std::string(text->Text()) : std::string("<none>");
    }

    KeloTest::TempDir workDir;
    // Built from workDir, so it has to be declared after it: members are initialised in
    // declaration order.
    fs::path work = workDir.path();
    KeloTest::TempDir web;
    std::unique_ptr<KeloTest::NginxServer> nginx;
};

TEST_F(NginxUpdateTest, UpdatesAFreshFolderAndLoadsTheChangedAsset) {
    for (bool engine : {false, true}) {
        SCOPED_TRACE(engine ? "download engine" : "one file after another");
        // Without this the second round would find the first round's update in place and have
        // nothing to fetch. ListFiles returns a finished list, so files can be removed while
        // looping over it.
        for (const auto& name : ListFiles(Persistent())) fs::remove(Persistent(name));
        SetConfigBool("UseDynamicAsync", engine);

        auto& before = Boot();
        EXPECT_EQ(LoadText(before, "Assets/Game/Text/hello.txt"), "hello from 1.0.0");

        Make();
        ASSERT_TRUE(CheckAndUpdate());
        // CheckAndUpdate also returns true when the check reported an error, so errors are looked
        // at separately.
        ASSERT_TRUE(errors.empty()) << errors[0];
        // One success comes from the check and one from the update.
        EXPECT_EQ(successes, 2);
        EXPECT_GT(updater->TotalSize(), 0);
        // the persistent folder holds the new list and the changed files, each matching its entry
        EXPECT_EQ(ReadText(Persistent("version.txt")), ReadText(web.path() / "cdn/windows/version_1.1.0.txt"));
        auto saved = Kelo::VersionFile::Load(Persistent("version.txt").string());
        ASSERT_TRUE(saved && *saved);
        auto packaged = Kelo::VersionFile::Load((work / "package/windows/version.txt").string());
        std::set<std::string> packagedNames;
        for (const auto& e : (*packaged)->Entries()) packagedNames.insert(e->FullName);
        std::vector<std::string> expected{"version.txt"};
        for (const auto& e : (*saved)->Entries()) {
            // A name the package already lists needs no download; changed bundles have new names
            // and must be in the persistent folder.
            if (packagedNames.contains(e->FullName)) continue;
            expected.push_back(e->FullName);
            EXPECT_TRUE(Kelo::UpdateFiles::MatchesEntry(Persistent(e->FullName).string(), *e)) << e->FullName;
        }
        std::sort(expected.begin(), expected.end());
        auto present = ListFiles(Persistent());
        std::erase_if(present, [](const std::string& n) { return n.starts_with("."); });  // the device id
        EXPECT_EQ(present, expected);
        // version.txt is the fourth file, beside the three named in the message.
        EXPECT_EQ(expected.size(), 4u) << "the manifest, the text and the secure bundle";

        auto& after = Boot();
        EXPECT_EQ(LoadText(after, "Assets/Game/Text/hello.txt"), "hello from 1.1.0");
        EXPECT_EQ(LoadText(after, "Assets/Game/Secure/secret.txt"), "vault 2") << "enciphered, from the persistent folder";
        EXPECT_EQ(LoadText(after, "Assets/Game/Title/title.txt"), "Welcome") << "unchanged: from the package";
        // The expected text stops at the underscore because the rest of the bundle's name depends
        // on its content.
        EXPECT_TRUE(log.ContainsPart("[ResourceManager] DoLoadAssetBundleSyn : " + Persistent().string() + "/game/text_"));
    }
}

}  // namespace
}  // namespace UpdaterTest
