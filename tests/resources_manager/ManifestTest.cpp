// Version file, bundle manifest, packing rules, preload, where bundles are read from, queries.
#include <zip.h>

#include "platform/assets/TextAsset.h"
#include "tests/resources_manager/ResourceTestSupport.h"

namespace RmTest {
namespace {

using Kelo::ResourceConfig;
using Kelo::ResourceManager;

// A bundle file holding one entry, written over an existing stored file.
void WriteSingleEntryBundle(const fs::path& path, const std::string& entry, const std::string& text) {
    fs::remove(path);
    int error = 0;
    zip_t* za = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
    ASSERT_NE(za, nullptr);
    // The final 0 leaves the buffer with the caller, and libzip does not copy it. `text` must stay
    // alive until zip_close, which is when the data is actually read and written.
    zip_source_t* src = zip_source_buffer(za, text.data(), text.size(), 0);
    // On success the archive takes ownership of the source, so it must not be freed here.
    ASSERT_GE(zip_file_add(za, entry.c_str(), src, ZIP_FL_OVERWRITE), 0);
    ASSERT_EQ(zip_close(za), 0);
}

TEST_F(ResourceManagerTest, LoadManifestFromPackageMapsEveryBundle) {
    // Run returning true means only that the routine ended. Whether the manifest was really loaded
    // is judged from the state and the log below.
    ASSERT_TRUE(Run(rm->LoadManifest()));

    EXPECT_TRUE(log.Contains("Version File URL : " + ResourceConfig::AppDataURL() + "/version.txt"));
    EXPECT_EQ(rm->ManifestFilename(), Stored("windows.pack"));
    ASSERT_NE(rm->AllManifest(), nullptr);
    // The expected map is built from version.txt, while the manager's comes from the manifest
    // bundle, so the comparison checks that the two lists agree on every logical and stored name.
    auto names = StoredNames(ContentFolder());
    names.erase("windows.pack");  // the manifest bundle does not list itself
    EXPECT_EQ(rm->AllManifest()->Entries(), (std::map<std::string, std::string, std::less<>>(names.begin(), names.end())));
    EXPECT_TRUE(rm->AssetBundleManifestRecord());
    EXPECT_TRUE(log.Errors().empty()) << log.Errors().front();
    EXPECT_TRUE(rm->OpenBundleNames().empty()) << "the manifest bundle is closed again";
}

struct VersionFileCase {
    const char* name;
    const char* text;  // null: no version.txt at all
    const char* error;  // exact, or a prefix ending in ": "
};

TEST_F(ResourceManagerTest, UnreadableVersionFileKeepsTheLoadedManifest) {
    // The first row has all its fields but no line feed after line two, and it is rejected just
    // like a file without that line. An empty file in the package also counts as a format error,
    // not as a failed read.
    const VersionFileCase cases[] = {
        {"second line without final line feed", "1.0.0\nwindows_0a.pack|0a|10", "[ResourceManager] version.txt format is invalid"},
        {"one line only", "1.0.0\n", "[ResourceManager] version.txt format is invalid"},
        {"empty", "", "[ResourceManager] version.txt format is invalid"},
        {"missing", nullptr, "[ResourceManager] Read version.txt file failed : "},
    };
    ASSERT_TRUE(Run(rm->LoadManifest()));
    // Taken as a copy, because a reference into the manager's map would follow whatever the
    // reloads do and make the comparison meaningless.
    const auto before = rm->AllManifest()->Entries();
    const auto manifest = rm->ManifestFilename();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each row gets a fresh copy and switches the package path to it, so damage from one row
        // does not carry over to the next.
        fs::path content = CopyPackage();
        if (c.text) WriteText(content / "version.txt", c.text);
        else fs::remove(content / "version.txt");
        log.Clear();
        ASSERT_TRUE(Run(rm->LoadManifest()));
        auto errors = log.Errors();
        ASSERT_EQ(errors.size(), 1u) << ::testing::PrintToString(errors);
        // Where the expected text ends in ": ", only the fixed part is compared; whatever the
        // manager appends is left open.
        if (std::string_view(c.error).ends_with(": ")) EXPECT_TRUE(errors[0].starts_with(c.error)) << errors[0];
        else EXPECT_EQ(errors[0], c.error);
        EXPECT_EQ(rm->ManifestFilename(), manifest);
        EXPECT_EQ(rm->AllManifest()->Entries(), before);
    }
}

TEST_F(ResourceManagerTest, ManifestNameIsTheFirstFieldOfLineTwo) {
    fs::path content = CopyPackage();
    WriteText(content / "version.txt", "1.0.0\nwindows_0a.pack\nrest|x|1\n");
    // GetManifestFileName only reads the name and opens no bundle, so the invented names in this
    // test need no file behind them.
    ASSERT_TRUE(Run(rm->GetManifestFileName()));
    EXPECT_EQ(rm->ManifestFilename(), "windows_0a.pack\n") << "without a bar the whole line, line feed included";

    WriteText(content / "version.txt", "1.0.0\nwindows_0b.pack|0b|12\n");
    ASSERT_TRUE(Run(rm->GetManifestFileName()));
    // The name ends at the first bar: "windows_0b.pack|0b|12" gives "windows_0b.pack", without the
    // line feed that the previous case kept.
    EXPECT_EQ(rm->ManifestFilename(), "windows_0b.pack");
}

TEST_F(ResourceManagerTest, MissingManifestBundleLeavesNoNameMap) {
    fs::path content = CopyPackage();
    const std::string manifest = Stored("windows.pack");
    fs::remove(content / manifest);
    // The version file is intact, so the name is found and the failure comes at the next step,
    // opening the bundle. The routine still ends normally and reports through the log.
    ASSERT_TRUE(Run(rm->LoadManifest()));
    EXPECT_EQ(log.Errors(), std::vector<std::string>{"[ResourceManager] LoadManifest Read AssetBundle Fail: " +
                                                     ResourceConfig::AppDataPath() + "/" + manifest});
    EXPECT_EQ(rm->AllManifest(), nullptr);
}

TEST_F(ResourceManagerTest, ManifestNameThatLeavesItsFolderIsRefused) {
    fs::path content = CopyPackage();
    // a real bundle placed where the climbing name would reach it
    fs::copy_file(content / Stored("windows.pack"), content.parent_path() / "windows_0c.pack");
    // From the windows folder, "../windows_0c.pack" leads to the copy placed in its parent.
    // Because a readable bundle waits there, the failure can only come from refusing the name.
    WriteText(content / "version.txt", "1.0.0\n../windows_0c.pack|0c|10\n");
    ASSERT_TRUE(Run(rm->LoadManifest()));
    auto errors = log.Errors();
    // The refusal is logged first, and the manifest loader then reports its own failed read, so
    // one bad name gives two errors.
    ASSERT_EQ(errors.size(), 2u) << ::testing::PrintToString(errors);
    EXPECT_TRUE(errors[0].starts_with("[ResourceManager] Refused bundle file name : ")) << errors[0];
    EXPECT_EQ(errors[1], "[ResourceManager] LoadManifest Read AssetBundle Fail: " + ResourceConfig::AppDataPath() +
                             "/../windows_0c.pack");
    EXPECT_EQ(rm->AllManifest(), nullptr);
}

TEST_F(ResourceManagerTest, CachedSetMovesVersionFileButNotUncachedBundles) {
    // a cached set that does not name the manifest: version file from the persistent folder,
    // manifest bundle from the package
    fs::copy_file(ContentFolder() / "version.txt", persistent->path() / "version.txt");
    // The set holds logical names. Being non-empty, it moves the version file to the persistent
    // folder, yet it lists only text.pack, so the manifest bundle still comes from the package.
    rm->SetCachedFileNames(std::set<std::string>{"game/text.pack"});
    ASSERT_TRUE(Run(rm->LoadManifest()));
    EXPECT_TRUE(log.Contains("Version File URL : " + Persistent() + "/version.txt"));
    ASSERT_NE(rm->AllManifest(), nullptr);
    EXPECT_TRUE(log.Errors().empty());

    // In the persistent folder an empty file is reported like a missing one, unlike in the
    // package, where it counts as a format error. The messages here are complete and are compared
    // exactly.
    const VersionFileCase cases[] = {
        {"missing", nullptr, "[ResourceManager] Read version.txt file failed"},
        {"empty", "", "[ResourceManager] Read version.txt file failed"},
        {"one line only", "1.0.0\n", "[ResourceManager] version.txt format is invalid"},
    };
    const auto manifest = rm->ManifestFilename();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.text) WriteText(persistent->path() / "version.txt", c.text);
        else fs::remove(persistent->path() / "version.txt");
        log.Clear();
        ASSERT_TRUE(Run(rm->LoadManifest()));
        EXPECT_EQ(log.Errors(), std::vector<std::string>{c.error});
        EXPECT_EQ(rm->ManifestFilename(), manifest);
    }
}

TEST_F(ResourceManagerTest, ManifestReplacesTheNameMapAndTheLaterStoredNameWins) {
    fs::path content = CopyPackage();
    // listed out of name order: the manifest's order decides, not the names
    WriteSingleEntryBundle(content / Stored("windows.pack"), "assetbundlemanifest",
                           R"({"bundles": {"game/text_bb.pack": [], "game/text_aa.pack": [], "../game/evil_00.pack": [],)"
                           R"( "game/ui/login_cc.pack": ["game/text_aa.pack"]}})");
    // Set before the load, to show that LoadManifest builds a new map and does not merge into the
    // present one.
    rm->SetManifestValue("game/extra.pack", "game/extra_01.pack");
    ASSERT_TRUE(Run(rm->LoadManifest()));
    ASSERT_NE(rm->AllManifest(), nullptr);
    // Dropping the hash gives text_bb and text_aa the same logical name, game/text.pack. The list
    // puts text_aa last, so it wins; going by name order, text_bb would have. The climbing name is
    // left out without spoiling the other entries.
    EXPECT_EQ(rm->AllManifest()->Entries(),
              (std::map<std::string, std::string, std::less<>>{{"game/text.pack", "game/text_aa.pack"},
                                                               {"game/ui/login.pack", "game/ui/login_cc.pack"}}))
        << "a new map: the entry set before is gone";
    auto errors = log.Errors();
    ASSERT_EQ(errors.size(), 1u) << ::testing::PrintToString(errors);
    EXPECT_TRUE(errors[0].starts_with("[ResourceManager] Refused bundle file name : ")) << errors[0];
    ASSERT_TRUE(rm->AssetBundleManifestRecord());
    // Dependencies are looked up and returned by stored name, hash included, unlike the name map,
    // which is keyed by logical name.
    EXPECT_EQ(rm->AssetBundleManifestRecord()->GetAllDependencies("game/ui/login_cc.pack"),
              std::vector<std::string>{"game/text_aa.pack"});

    rm->SetManifestValue("game/text.pack", "game/text_dd.pack");
    EXPECT_EQ(*rm->AllManifest()->Find("game/text.pack"), "game/text_dd.pack") << "replaced";
}

TEST_F(ResourceManagerTest, CachedSetDecidesWhereEachBundleIsRead) {
    // No manifest is loaded here. The base path follows from the name alone: the hash is removed,
    // so "game/text_0123.pack" is looked up in the set as "game/text.pack".
    const std::string text = "game/text_0123.pack", login = "game/ui/login_4567.pack";
    const std::string url = ResourceConfig::AppDataURL(), path = ResourceConfig::AppDataPath();
    EXPECT_EQ(rm->getABBasePath(text, false), path) << "no set: the package";
    EXPECT_EQ(rm->getVersionBasePath(), url);

    rm->SetCachedFileNames(std::set<std::string>{"game/text.pack"});
    EXPECT_EQ(rm->getABBasePath(text, false), Persistent());
    // The second argument picks between path and URL for bundles in the package. For a cached
    // bundle both forms give the same persistent folder.
    EXPECT_EQ(rm->getABBasePath(text, true), Persistent());
    EXPECT_EQ(rm->getABBasePath(login, false), path);
    EXPECT_EQ(rm->getABBasePath(login, true), url);
    EXPECT_EQ(rm->getVersionBasePath(), Persistent());

    // An absent set and an empty set differ: this one changes nothing, while the empty set further
    // down discards what was cached.
    rm->SetCachedFileNames(std::optional<std::set<std::string>>());
    EXPECT_EQ(rm->getABBasePath(text, false), Persistent()) << "none keeps the set";

    rm->SetCachedFileNames(std::set<std::string>{});
    EXPECT_EQ(rm->getABBasePath(text, false), path) << "an empty set reads everything from the package";
    EXPECT_EQ(rm->getVersionBasePath(), url);

    // The name joins the set that was just emptied, so login.pack is now read from the persistent
    // folder even when the URL form is asked for.
    rm->AddLangFileName("game/ui/login.pack");
    EXPECT_EQ(rm->getABBasePath(login, true), Persistent());
}

TEST_F(ResourceManagerTest, PackingRulesComeFromTheLauncherTemplate) {
    Boot();
    const auto& rules = *ResourceManager::packingRules;
    EXPECT_EQ(rules.ABExtension, ".pack");
    EXPECT_EQ(rules.TargetName, "windows");
    EXPECT_EQ(rules.SubFolderPackingPaths, std::vector<std::string>{"Assets/Game/UI"});
    // UI is a folder whose subfolders are packed separately, so a file under Login maps to
    // game/ui/login.pack, and the manifest then turns that into the stored name.
    EXPECT_EQ(rm->AssetNameToAbName("Assets/Game/UI/Login/LoginPanel.prefab"), Stored("game/ui/login.pack"));
    EXPECT_EQ(rm->AssetNameToAbName("Assets/Game/UI/Nowhere/x.png"), "game/ui/nowhere.pack") << "unknown: no hash";
    EXPECT_EQ(rm->AssetNameToAbName("assets/toolgen/corescripts/main.bytes"), Stored("game/core.pack"));
}

TEST_F(ResourceManagerTest, PackingRulesFailures) {
    // before the manifest no bundle is known
    ASSERT_TRUE(Run(rm->LoadPackingRules()));
    EXPECT_TRUE(log.Contains("[ResourceManager] _allManifest is null"));
    EXPECT_TRUE(log.Contains("[ResourceManager] Load Packing Rules Prefab failed : Assets/Game/Launcher/PackingRules.prefab"));
    EXPECT_EQ(ResourceManager::packingRules, nullptr);

    // a template without the rules component
    fs::path content = CopyPackage();
    WriteSingleEntryBundle(content / Stored("game/launcher.pack"), "assets/game/launcher/packingrules.prefab",
                           R"({"name": "PackingRules", "components": []})");
    // The copied package is in use only from here on, and loading its manifest lets the lookup
    // succeed. The failure thus moves from finding the template to finding the component on it.
    ASSERT_TRUE(Run(rm->LoadManifest()));
    log.Clear();
    ASSERT_TRUE(Run(rm->LoadPackingRules()));
    EXPECT_EQ(log.Errors(), std::vector<std::string>{
                                "[ResourceManager] Get Packing Rules GameObject failed : Assets/Game/Launcher/PackingRules.prefab"});
    EXPECT_EQ(ResourceManager::packingRules, nullptr);
}

TEST_F(ResourceManagerTest, PreloadOpensEachListedBundleWithItsDependencies) {
    Boot();
    ASSERT_TRUE(Run(rm->Preload()));
    EXPECT_EQ(log.WithPrefix("Preload AssetBundle "),
              (std::vector<std::string>{"Preload AssetBundle ui/common", "Preload AssetBundle materials"}));
    // Two names are configured but three bundles are open: shaders.pack is never listed and
    // arrives as a dependency of materials.pack.
    EXPECT_EQ(rm->OpenBundleNames(), (std::vector<std::string>{Stored("game/materials.pack"), Stored("game/shaders.pack"),
                                                               Stored("game/ui/common.pack")}));
    EXPECT_TRUE(log.Errors().empty());
}

TEST_F(ResourceManagerTest, PreloadOfAnEmptySettingTriesOneEmptyName) {
    Boot();
    // This replaces the value that SetUp installed. TearDown clears the configuration, so the
    // change does not reach other tests.
    SetConfig("PreloadAssetBundles", "");
    ASSERT_TRUE(Run(rm->Preload()));
    EXPECT_EQ(log.WithPrefix("Preload AssetBundle"), std::vector<std::string>{"Preload AssetBundle "});
    EXPECT_TRUE(log.Contains("不存在的ab包:game/.pack"));
    EXPECT_TRUE(rm->OpenBundleNames().empty());
}

TEST_F(ResourceManagerTest, QueriesNeverOpenBundlesExceptTheScriptCheck) {
    Boot();
    EXPECT_FALSE(rm->IsAssetBundleContains("Assets/Game/UI/Login/Title.txt")) << "bundle exists but is not open";
    // The bundle is named relative to the game folder and without its extension: "ui/login" stands
    // for game/ui/login.pack.
    ASSERT_TRUE(Run(rm->LoadAssetBundle("ui/login")));
    EXPECT_TRUE(rm->IsAssetBundleContains("Assets/Game/UI/Login/Title.txt"));
    EXPECT_FALSE(rm->IsAssetBundleContains("Assets/Game/UI/Login/Missing.txt"));
    EXPECT_EQ(rm->GetAsssetBundleAllAssetNames("ui/login"),
              (std::vector<std::string>{"assets/game/ui/login/loginpanel.prefab", "assets/game/ui/login/title.txt"}));

    log.Clear();
    // A known but closed bundle and an unknown one both give no list. The warning is what
    // distinguishes them, so the log is cleared between the two queries.
    EXPECT_EQ(rm->GetAsssetBundleAllAssetNames("ui/common"), std::nullopt);
    EXPECT_EQ(log.Texts(Engine::LogType::Warning),
              std::vector<std::string>{"[ResourceManager] GetAsssetBundleAllAssetNames : AssetBundle is not loaded, ui/common"});
    log.Clear();
    EXPECT_EQ(rm->GetAsssetBundleAllAssetNames("ui/nothing"), std::nullopt);
    EXPECT_EQ(log.Texts(Engine::LogType::Warning),
              std::vector<std::string>{"[ResourceManager] GetAsssetBundleAllAssetNames : AssetName not found, ui/nothing"});
    EXPECT_TRUE(log.Contains("不存在的ab包:game/ui/nothing.pack"));

    log.Clear();
    EXPECT_FALSE(rm->IsAssetBundleContainScript("Assets/Game/Nowhere/x.txt"));
    EXPECT_TRUE(log.Errors().empty()) << "an unknown bundle is no error here";
    EXPECT_FALSE(rm->IsBundleOpen(Stored("game/text.pack")));
    // This check opens the bundle if needed in order to look inside, and it stays open afterwards.
    // The assertions on either side show the change.
    EXPECT_TRUE(rm->IsAssetBundleContainScript("Assets/Game/Text/hello.txt"));
    EXPECT_TRUE(rm->IsBundleOpen(Stored("game/text.pack")));
    EXPECT_FALSE(rm->IsAssetBundleContainScript("Assets/Game/Text/absent.txt"));
}

TEST_F(ResourceManagerTest, InitAndFreeLines) {
    // Init ran in SetUp, after the capture started
    EXPECT_EQ(log.Count("[ResourceManager] Init"), 1u);
    // Boot clears the log, so the Init line has to be counted before this call.
    Boot();
    auto hello = rm->Load<Engine::TextAsset>("Assets/Game/Text/hello.txt");
    ASSERT_TRUE(hello);
    log.Clear();
    rm->Free();
    // Free logs its own line first and then closes the open bundles without destroying their
    // assets. It also detaches the manager's object from the root, as the last check shows.
    EXPECT_EQ(log.Texts(), (std::vector<std::string>{"[ResourceManager] Free",
                                                     "[UnloadAssetBundles]AssetBundle Dictionary count 1",
                                                     "[ResourceManager] Unload AssetBundle: " + Stored("game/text.pack")}));
    EXPECT_TRUE(hello) << "Free keeps what was loaded from tracked bundles";
    EXPECT_EQ(rm->gameObject().parent(), nullptr);
}

}  // namespace
}  // namespace RmTest
