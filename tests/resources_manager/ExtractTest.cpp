// Which content files are read from the persistent data folder: none on a fresh install, the
// files a newer saved version file lists otherwise, none when the package is newer.
#include "platform/assets/TextAsset.h"
#include "resources/ResourceExtract.h"
#include "tests/resources_manager/ResourceTestSupport.h"

namespace RmTest {
namespace {

using Engine::Ref;
using Engine::TextAsset;
using Kelo::ResourceExtract;

// Checks which folder content is read from, depending on how the version.txt saved in the
// persistent folder compares with the packaged one. The extractor publishes a set of bundle names
// to the resource manager, and later loads take the named bundles from the persistent folder and
// the others from the package. Init must complete before UpdateResourcePath, and both come before
// the manifest is loaded, since the manifest itself may be one of the cached files. The log is the
// main evidence: it gives the path of each bundle opened and the outcome of CacheCheck.
class ExtractTest : public ResourceManagerTest {
protected:
    // The boot's order: extractor, then manifest and packing rules.
    void Extract(ResourceExtract& extract) {
        // A failed ASSERT leaves just this helper, so UpdateResourcePath is skipped but the
        // calling test carries on.
        ASSERT_TRUE(Run(extract.Init()));
        extract.UpdateResourcePath();
    }
    std::string LoadText(const char* asset) {
        auto text = rm->Load<TextAsset>(asset);
        return text ? std::string(text->Text()) : std::string("<none>");
    }
    // A content update to 1.1.0 changing a plain and an enciphered bundle, installed in the
    // persistent data folder; its content folder.
    fs::path InstallNewerContent() {
        // The fixture owns the folder because the returned path points into it and the tests read
        // it after this method ends.
        updates = std::make_unique<KeloTest::TempDir>();
        fs::path update = BuildUpdate(updates->path(), "1.1.0",
                                      {{"Assets/Game/Text/hello.txt", "hello from the update"},
                                       {"Assets/Game/Secure/secret.txt", "the vault moved"}});
        InstallUpdate(update, ContentFolder(), persistent->path());
        return update;
    }
    std::unique_ptr<KeloTest::TempDir> updates;
};

TEST_F(ExtractTest, FreshDataFolderReadsEverythingFromThePackage) {
    ResourceExtract extract;
    Extract(extract);
    // An empty set that was published differs from no set at all, so the presence of a value is
    // checked before its emptiness.
    ASSERT_TRUE(rm->CachedFileNames().has_value());
    EXPECT_TRUE(rm->CachedFileNames()->empty());

    Boot();
    EXPECT_EQ(LoadText("Assets/Game/Text/hello.txt"), "hello from the package");
    EXPECT_EQ(After("[ResourceManager] DoLoadAssetBundleSyn : "), std::vector<std::string>{PackagePath("game/text.pack")});

    log.Clear();
    ASSERT_TRUE(Run(extract.CacheCheck()));
    EXPECT_EQ(log.Texts(), (std::vector<std::string>{"Do cache folder check.", "Cache folder is empty."}));
}

TEST_F(ExtractTest, NewerSavedVersionServesItsChangedFilesFromThePersistentFolder) {
    fs::path update = InstallNewerContent();
    // Maps a bundle's logical name to the file name it has in the update. The cached set below
    // holds logical names, whereas the paths in the log end in stored names.
    const auto updated = StoredNames(update);

    ResourceExtract extract;
    Extract(extract);
    EXPECT_EQ(rm->CachedFileNames(), (std::set<std::string>{"game/secure.pack", "game/text.pack", "windows.pack"}))
        << "the two changed bundles and the manifest that lists them";

    log.Clear();
    // Boot is not used here: the manifest and then the packing rules are loaded by hand, after
    // Extract has published the cached set, so that the manifest comes from the persistent folder.
    ASSERT_TRUE(Run(rm->LoadManifest()));
    EXPECT_TRUE(log.Contains("Version File URL : " + Persistent() + "/version.txt"));
    EXPECT_EQ(rm->ManifestFilename(), updated.at("windows.pack"));
    ASSERT_NE(rm->AllManifest(), nullptr);
    EXPECT_EQ(*rm->AllManifest()->Find("game/text.pack"), updated.at("game/text.pack"));
    ASSERT_TRUE(Run(rm->LoadPackingRules()));
    ASSERT_NE(Kelo::ResourceManager::packingRules, nullptr);

    log.Clear();
    EXPECT_EQ(LoadText("Assets/Game/Text/hello.txt"), "hello from the update");
    EXPECT_EQ(LoadText("Assets/Game/Secure/secret.txt"), "the vault moved") << "enciphered, from the cache";
    EXPECT_EQ(LoadText("Assets/Game/UI/Login/Title.txt"), "Welcome back") << "unchanged: still the package";
    auto reads = After("[ResourceManager] DoLoadAssetBundleSyn : ");
    // The text and secure bundles take one read apiece, and Title.txt accounts for the other
    // three: its own bundle, then the materials bundle, then one more that is counted but not
    // named.
    ASSERT_EQ(reads.size(), 5u) << ::testing::PrintToString(reads);
    EXPECT_EQ(reads[0], Persistent() + "/" + updated.at("game/text.pack"));
    EXPECT_EQ(reads[1], Persistent() + "/" + updated.at("game/secure.pack")) << "a cached file is read, not requested";
    EXPECT_EQ(reads[2], PackagePath("game/ui/login.pack"));
    EXPECT_EQ(reads[3], PackagePath("game/materials.pack"));
    EXPECT_TRUE(log.Errors().empty());

    // the asynchronous read of an enciphered cached bundle
    rm->UnloadAssetBundles(false);
    Ref<Engine::Object> got;
    bool called = false;
    rm->LoadAsync("Assets/Game/Secure/secret.txt", Kelo::AssetCallback([&](Ref<Engine::Object> a) {
                      got = a;
                      called = true;
                  }),
                  false);
    ASSERT_TRUE(UntilReal([&] { return called; }));
    ASSERT_TRUE(Engine::RefCast<TextAsset>(got));
    EXPECT_EQ(Engine::RefCast<TextAsset>(got)->Text(), "the vault moved");

    log.Clear();
    ASSERT_TRUE(Run(extract.CacheCheck()));
    EXPECT_EQ(log.Texts(), (std::vector<std::string>{"Do cache folder check.", "Cache folder check done."}));
}

TEST_F(ExtractTest, SavedVersionEqualToThePackagePublishesNothingCached) {
    fs::copy_file(ContentFolder() / "version.txt", persistent->path() / "version.txt");
    // Seeding the set makes the result visible: with equal versions the extractor replaces this
    // entry with an empty set, whereas an older saved version leaves the set alone.
    rm->SetCachedFileNames(std::set<std::string>{"game/text.pack"});
    ResourceExtract extract;
    Extract(extract);
    ASSERT_TRUE(rm->CachedFileNames().has_value());
    EXPECT_TRUE(rm->CachedFileNames()->empty());
}

TEST_F(ExtractTest, NewerPackageIgnoresOlderDownloadedFiles) {
    fs::path update = InstallNewerContent();
    // an application update brought 2.0.0 content in its package: rewrite the saved version
    std::string saved = ReadText(persistent->path() / "version.txt");
    // The cut starts at the newline, so the version alone changes and the file list stays:
    // "1.1.0\n..." becomes "0.9.0\n...", which is older than the packaged 1.0.0.
    WriteText(persistent->path() / "version.txt", "0.9.0" + saved.substr(saved.find('\n')));
    rm->SetCachedFileNames(std::set<std::string>{"kept.pack"});

    ResourceExtract extract;
    Extract(extract);
    EXPECT_EQ(rm->CachedFileNames(), std::set<std::string>{"kept.pack"}) << "nothing published: the set stays";
    EXPECT_TRUE(log.Contains("[ResourceBase] ReadVersionAssets, save:0.9.0"));

    log.Clear();
    ASSERT_TRUE(Run(extract.CacheCheck()));
    // The check stops after its opening line when the saved version is older, with neither the
    // "empty" nor the "done" message.
    EXPECT_EQ(log.Texts(), std::vector<std::string>{"Do cache folder check."});
    EXPECT_TRUE(fs::exists(persistent->path() / StoredNames(update).at("game/text.pack"))) << "left on the device";
}

// One row of the table below: a saved version and the complete log, in order, that CacheCheck must
// produce for it.
struct CacheCheckCase {
    const char* name;
    const char* savedVersion;  // first line of the saved version file; null: an empty file
    std::vector<std::string> lines;
};

TEST_F(ExtractTest, CacheCheckComparesTheSavedVersionWithThePackage) {
    const std::string packaged = ReadText(ContentFolder() / "version.txt");
    // The table's rows are chosen relative to 1.0.0, so a different packaged version would make
    // their expectations meaningless.
    ASSERT_TRUE(packaged.starts_with("1.0.0\n"));
    const std::string entries = packaged.substr(packaged.find('\n'));
    const std::string start = "Do cache folder check.", done = "Cache folder check done.";
    // Equal counts as up to date. The 0.99.99 row shows that the major number decides first:
    // comparing the minor numbers alone, 99 against 0, would wrongly make it newer. An empty file
    // ends the check like an older version.
    const CacheCheckCase cases[] = {
        {"equal", "1.0.0", {start, done}},
        {"newer revision", "1.0.1", {start, done}},
        {"older revision", "0.9.9", {start}},
        {"older major with larger minor", "0.99.99", {start}},
        {"no version in an empty file", nullptr, {start}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        WriteText(persistent->path() / "version.txt", c.savedVersion ? c.savedVersion + entries : std::string());
        // A new extractor for each row keeps the version read in one case from reaching the next.
        ResourceExtract extract;
        ASSERT_TRUE(Run(extract.Init()));
        // Clearing after Init leaves just the lines of CacheCheck to compare.
        log.Clear();
        ASSERT_TRUE(Run(extract.CacheCheck()));
        EXPECT_EQ(log.Texts(), c.lines);
    }
}

}  // namespace
}  // namespace RmTest
