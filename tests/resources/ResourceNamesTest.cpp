// Asset path normalisation, asset → bundle mapping, stored bundle names and the script-side
// normal form, as tables of cases.
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/engine/Application.h"
#include "resources/paths/AssetInfo.h"
#include "resources/paths/BundleNameMap.h"
#include "resources/paths/PackingRules.h"
#include "resources/paths/PathUtil.h"
#include "resources/paths/ResourceConfig.h"
#include "resources/paths/ResourceNames.h"
#include "resources/Utilities.h"
#include "tests/support/EngineFixture.h"
#include "tests/support/LogCapture.h"

namespace Kelo {
namespace {

using Engine::Application;
using Engine::RuntimePlatform;

using Lines = KeloTest::LogCapture;

// Restores the application facts a test changes.
struct AppFacts : ::testing::Test {
    // GoogleTest runs this after a failed assertion too, so a platform or path set by one test
    // does not reach the next.
    void TearDown() override { Application::Reset(); }
};

// Also used by the Utilities::NormalizeResPath test, whose rules for adding a prefix differ.
struct NormalizeCase {
    const char* in;
    const char* out;
};
// The result is lower-cased and gets the part of "assets/game/" it lacks: a path starting with
// "assets/" gets nothing, one starting with "game/" gets "assets/", others get both. The slash
// counts in the comparison, so gamex/x.png is not taken for a game/ path.
constexpr NormalizeCase kNormalizeCases[] = {
    {"Game/UI/Main.png", "assets/game/ui/main.png"},
    {"ui/main.png", "assets/game/ui/main.png"},
    {"Assets/Game/UI/Main.png", "assets/game/ui/main.png"},
    {"Assets/ToolGen/CoreScripts/x.bytes", "assets/toolgen/corescripts/x.bytes"},
    {"assets/other/x.png", "assets/other/x.png"},
    {"game/x.png", "assets/game/x.png"},
    {"gamex/x.png", "assets/game/gamex/x.png"},
    {"", "assets/game/"},
};

TEST(ResourceNames, NormalizesAssetPaths) {
    for (const auto& c : kNormalizeCases) {
        SCOPED_TRACE(c.in);
        EXPECT_EQ(ResourceNames::normalizeAssetPath(c.in), c.out);
    }
}

PackingRulesData UiRules() {
    PackingRulesData rules;
    // The mixed-case L10n entry must match the lower-case game/res/l10n path that generated
    // language files are mapped through.
    rules.SubFolderPackingPaths = {"Assets/Game/UI", "Assets/Game/Res/L10n"};
    return rules;
}

// bundle has no leading "assets/", unlike the names PackingRulesData::GetABFilePath returns.
// withRules false passes a null rules pointer.
struct MapCase {
    const char* asset;
    bool withRules;
    const char* bundle;
    const char* name;
};
// Under assets/toolgen/ the next folder is the group and picks a fixed bundle, with
// game/scripts.pack for groups that have none of their own. The asset name is normally the path
// exactly as passed, but the config rows give the bare file name. Under game/config a file such as
// cfg_item.bytes gets a bundle named after itself, with or without rules.
constexpr MapCase kMapCases[] = {
    {"assets/toolgen/corescripts/main.bytes", true, "game/core.pack", "assets/toolgen/corescripts/main.bytes"},
    {"assets/toolgen/veskconfigscripts/VeskConfig/VeskConfig.bytes", true, "game/config.pack", "VeskConfig.bytes"},
    {"assets/toolgen/gamescripts/ui/login.bytes", true, "game/scripts.pack", "assets/toolgen/gamescripts/ui/login.bytes"},
    // The bundle comes from the game/res/l10n path, the asset name keeps toolgen/l10n.
    {"assets/toolgen/l10n/en/text.bytes", true, "game/res/l10n/en.pack", "assets/toolgen/l10n/en/text.bytes"},
    {"assets/toolgen/l10n/en/text.bytes", false, "game/res/l10n/en.pack", "assets/toolgen/l10n/en/text.bytes"},
    // Not replaced (case-sensitive), so "l10n" is just another group.
    {"assets/toolgen/L10n/en/text.bytes", true, "game/scripts.pack", "assets/toolgen/L10n/en/text.bytes"},
    {"assets/toolgen/other/a.bytes", false, "game/scripts.pack", "assets/toolgen/other/a.bytes"},
    {"assets/game/config/cfg_item.bytes", true, "game/config/cfg_item.pack", "cfg_item.bytes"},
    {"assets/game/config/cfg_item.bytes", false, "game/config/cfg_item.pack", "cfg_item.bytes"},
    // Unnormalised: "ToolGen" is not "toolgen", so the packing rules decide.
    {"Assets/ToolGen/CoreScripts/x.bytes", true, "toolgen/corescripts.pack", "Assets/ToolGen/CoreScripts/x.bytes"},
    {"assets/game/ui/login/panel.png", true, "game/ui/login.pack", "assets/game/ui/login/panel.png"},
    {"assets/game/ui/common.png", true, "game/ui.pack", "assets/game/ui/common.png"},
    // Without rules the folder is the bundle.
    {"assets/game/ui/login/panel.png", false, "game/ui/login.pack", "assets/game/ui/login/panel.png"},
    {"Assets/Game/Launcher/PackingRules.prefab", false, "game/launcher.pack", "Assets/Game/Launcher/PackingRules.prefab"},
};

TEST(AssetInfo, MapsAssetPathsToBundleAndName) {
    const PackingRulesData rules = UiRules();
    // An empty map is not the same as a null one: a bundle it doesn't know keeps its logical name,
    // while a null map makes the mapping fail.
    const BundleNameMap empty;
    for (const auto& c : kMapCases) {
        SCOPED_TRACE(std::string(c.asset) + (c.withRules ? " (rules)" : " (no rules)"));
        // The capture must exist before the AssetInfo, because the constructor does the mapping
        // and logs its failures.
        Lines lines;
        AssetInfo info(c.asset, &empty, c.withRules ? &rules : nullptr);
        EXPECT_EQ(info.ab(), std::optional<std::string>(c.bundle));
        EXPECT_EQ(info.asset(), std::optional<std::string>(c.name));
        EXPECT_TRUE(lines.Errors().empty());
    }
}

// The lookup runs on the finished logical name: ui/login/a.png becomes game/ui/login.pack, which
// the map turns into login_77aa.pack. game/ui.pack has no entry and comes back unchanged, without
// a failure.
TEST(AssetInfo, KnownBundleComesBackWithItsHash) {
    BundleNameMap map;
    map.Set("game/core.pack", "game/core_3f2a91.pack");
    map.Set("game/ui/login.pack", "game/ui/login_77aa.pack");
    const PackingRulesData rules = UiRules();
    EXPECT_EQ(AssetInfo("assets/toolgen/corescripts/main.bytes", &map, &rules).ab(), "game/core_3f2a91.pack");
    EXPECT_EQ(AssetInfo("assets/game/ui/login/a.png", &map, &rules).ab(), "game/ui/login_77aa.pack");
    EXPECT_EQ(AssetInfo("assets/game/ui/a.png", &map, &rules).ab(), "game/ui.pack");
}

// errors holds the complete error log in order: the cause, the asset path, then a line for a null
// rules pointer and one for a null map.
struct FailCase {
    const char* asset;
    bool withMap;
    bool withRules;
    std::optional<std::string> bundle;  // what is left after the failure
    std::vector<std::string> errors;
};

// Null rules alone are no failure, since the folder then names the bundle; they are merely
// reported once something else has failed. In the last row the null map is the cause, yet both
// null lines appear. Whether a bundle is left depends on how far the mapping got before it
// stopped.
TEST(AssetInfo, FailuresAreLoggedAndLeaveNoAssetName) {
    const PackingRulesData rules = UiRules();
    const BundleNameMap map;
    const std::vector<FailCase> cases = {
        {"assets/toolgen/main.bytes", true, true, std::nullopt,
         {"[AssetInfo] An exception occurred : generated content path has no folder after its group: "
          "assets/toolgen/main.bytes",
          "[AssetInfo] asset path : assets/toolgen/main.bytes"}},
        {"main.png", true, false, std::nullopt,
         {"[AssetInfo] An exception occurred : asset path has no folder part: main.png",
          "[AssetInfo] asset path : main.png", "[AssetInfo] PackingRules is null"}},
        // An absent map fails after the bundle was chosen: the logical name stays.
        {"assets/game/ui/login/a.png", false, true, "game/ui/login.pack",
         {"[AssetInfo] An exception occurred : no bundle name map", "[AssetInfo] asset path : assets/game/ui/login/a.png",
          "[AssetInfo] manifestDict is null"}},
        {"assets/game/ui/a.png", false, false, "game/ui.pack",
         {"[AssetInfo] An exception occurred : no bundle name map", "[AssetInfo] asset path : assets/game/ui/a.png",
          "[AssetInfo] PackingRules is null", "[AssetInfo] manifestDict is null"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.asset);
        Lines lines;
        AssetInfo info(c.asset, c.withMap ? &map : nullptr, c.withRules ? &rules : nullptr);
        EXPECT_EQ(info.ab(), c.bundle);
        EXPECT_EQ(info.asset(), std::nullopt);
        EXPECT_EQ(lines.Errors(), c.errors);
        // TryMap returns the failure as a result, so its message has to name the asset path
        // itself. The captured log is compared before this call and covers the constructor alone.
        auto tried = AssetInfo::TryMap(c.asset, c.withMap ? &map : nullptr, c.withRules ? &rules : nullptr);
        EXPECT_FALSE(tried.Ok());
        EXPECT_NE(tried.Error().find(c.asset), std::string::npos) << tried.Error();
    }
}

TEST_F(AppFacts, GetABPathFindsStoredNames) {
    // The platform decides the target name, here "android", which is the one name returned without
    // a lookup.
    Application::SetPlatform(RuntimePlatform::Android);
    BundleNameMap map;
    map.Set("game/ui/main.pack", "game/ui/main_aa11.pack");
    map.Set("subgame/x.pack", "subgame/x_bb22.pack");
    struct Case {
        const char* name;
        std::optional<std::string> stored;
    };
    // A name is lower-cased, given "game/" unless it already contains that text, and given the
    // extension if it lacks one. So ui/main becomes game/ui/main.pack and then main_aa11.pack. A
    // name that is already among the stored values is returned as it is, since looking it up as a
    // logical name would miss.
    const Case cases[] = {
        {"android", "android"},                       // the manifest bundle, no lookup
        {"ui/main", "game/ui/main_aa11.pack"},        // prefixed and extended, then mapped
        {"Game/UI/Main.pack", "game/ui/main_aa11.pack"},
        {"game/ui/main_aa11.pack", "game/ui/main_aa11.pack"},  // already a stored name
        {"subgame/x.pack", "subgame/x_bb22.pack"},    // "game/" in the middle: no prefix
        {"ui/other", std::nullopt},
        {"Android", std::nullopt},                    // exact match only
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Lines lines;
        EXPECT_EQ(ResourceNames::getABPath(c.name, true, &map), c.stored);
        EXPECT_TRUE(lines.Lines().empty());  // isContain: silent
    }
}

TEST_F(AppFacts, GetABPathReportsUnknownBundles) {
    // Linux uses the target name "windows", so "android" is an ordinary bundle name here and is
    // looked up as game/android.pack.
    Application::SetPlatform(RuntimePlatform::LinuxPlayer);
    BundleNameMap map;
    map.Set("game/ui/main.pack", "game/ui/main_aa11.pack");
    Lines lines;
    EXPECT_EQ(ResourceNames::getABPath("ui/other", false, &map), std::nullopt);
    EXPECT_EQ(ResourceNames::getABPath("android", false, &map), std::nullopt);  // not the target here
    auto errors = lines.Errors();
    // Each unknown bundle logs two errors, a stack line and then the missing name, so two calls
    // give four and the names sit at 1 and 3. The count is asserted first because the lines below
    // index into the list.
    ASSERT_EQ(errors.size(), 4u);
    EXPECT_TRUE(errors[0].starts_with("堆栈信息"));
    EXPECT_EQ(errors[1], "不存在的ab包:game/ui/other.pack");
    EXPECT_EQ(errors[3], "不存在的ab包:game/android.pack");
    // The target name is answered before the map is needed, so a null map does no harm here. For
    // any other name it means not found.
    EXPECT_EQ(ResourceNames::getABPath("windows", false, nullptr), "windows");
    EXPECT_EQ(ResourceNames::getABPath("ui/main", true, nullptr), std::nullopt);
}

TEST(ResourceNames, AssetNameToAbNameUsesThePathAsPassed) {
    BundleNameMap map;
    map.Set("game/core.pack", "game/core_01.pack");
    const PackingRulesData rules = UiRules();
    EXPECT_EQ(ResourceNames::AssetNameToAbName("assets/toolgen/corescripts/a.bytes", &map, &rules), "game/core_01.pack");
    // With capitals the path is not recognised as generated content. No rule matches it either, so
    // its folder names the bundle, and that name has no entry in the map.
    EXPECT_EQ(ResourceNames::AssetNameToAbName("Assets/ToolGen/CoreScripts/a.bytes", &map, &rules),
              "toolgen/corescripts.pack");
    // the loaders normalise first, which makes the same path generated content again
    EXPECT_EQ(ResourceNames::AssetNameToAbName(ResourceNames::normalizeAssetPath("Assets/ToolGen/CoreScripts/a.bytes"),
                                               &map, &rules),
              "game/core_01.pack");
    Lines lines;
    // The file lies directly in toolgen with no group folder, so the mapping fails and there is no
    // bundle name to return.
    EXPECT_EQ(ResourceNames::AssetNameToAbName("assets/toolgen/a.bytes", &map, &rules), std::nullopt);
}

TEST(BundleNameMap, TracksStoredNamesThroughReplacement) {
    BundleNameMap map;
    map.Set("game/a.pack", "game/a_1.pack");
    // Two logical names may share one stored name, so the map must know how many entries hold it.
    // game/a_1.pack has two holders here, one after the next call, and none once game/b.pack is
    // replaced as well.
    map.Set("game/b.pack", "game/a_1.pack");
    map.Set("game/a.pack", "game/a_2.pack");  // a later stored name replaces the earlier one
    EXPECT_EQ(*map.Find("game/a.pack"), "game/a_2.pack");
    EXPECT_TRUE(map.ContainsValue("game/a_1.pack"));  // still held by game/b.pack
    map.Set("game/b.pack", "game/b_3.pack");
    EXPECT_FALSE(map.ContainsValue("game/a_1.pack"));
    EXPECT_TRUE(map.ContainsValue("game/a_2.pack"));
    // The size counts logical names: four calls to Set on two names leave two entries.
    EXPECT_EQ(map.size(), 2u);
    map.Clear();
    EXPECT_FALSE(map.ContainsValue("game/a_2.pack"));
    EXPECT_TRUE(map.empty());
}

// Copies and moves keep answering lookups after the map they came from is gone.
TEST(BundleNameMap, CopiesAndMovesFindTheirOwnEntries) {
    // Held by pointer so that it can be destroyed before the lookups. A copy whose lookup data
    // still referred to the source's strings would then read freed memory.
    auto source = std::make_unique<BundleNameMap>();
    source->Set("game/ui.pack", "game/ui_1.pack");
    source->Set("game/core.pack", "game/core_2.pack");
    BundleNameMap copy(*source);
    BundleNameMap assigned;
    // Assignment must drop what the target held before; the loop checks that old.pack is gone.
    assigned.Set("old.pack", "old_0.pack");
    assigned = *source;
    // The move takes its entries from a separate copy, so the source stays intact until it is
    // destroyed.
    BundleNameMap temporary(*source);
    BundleNameMap moved(std::move(temporary));
    source.reset();
    for (const BundleNameMap* m : {&copy, &assigned, &moved}) {
        ASSERT_NE(m->Find("game/ui.pack"), nullptr);
        EXPECT_EQ(*m->Find("game/ui.pack"), "game/ui_1.pack");
        EXPECT_EQ(*m->Find("game/core.pack"), "game/core_2.pack");
        EXPECT_EQ(m->Find("old.pack"), nullptr);
        EXPECT_EQ(m->size(), 2u);
    }
    // Changing one copy must leave the others alone, and after Clear a lookup must not find an
    // entry through leftover data.
    copy.Set("game/ui.pack", "game/ui_3.pack");
    EXPECT_EQ(*copy.Find("game/ui.pack"), "game/ui_3.pack");
    EXPECT_EQ(*assigned.Find("game/ui.pack"), "game/ui_1.pack");
    copy.Clear();
    EXPECT_EQ(copy.Find("game/ui.pack"), nullptr);
}

// Removing in place answers as RemoveAll does, joins made by a removal included.
TEST(PathUtil, EraseAllMatchesRemoveAll) {
    // In "assassets/ets/x", removing the inner "assets/" joins "ass" and "ets/x" into a new
    // "assets/x"; both functions must treat that join alike. The empty pattern matches at every
    // position without using up any text, so it must not keep the removal from ending.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"assets/game/ui.pack", "assets/"}, {"assets/assets/x", "assets/"}, {"assassets/ets/x", "assets/"},
        {"no match", "assets/"},           {"", "assets/"},                {"aaaa", "aa"},
        {"abc", ""},                        {"x.bytes.bytes", ".bytes"},   {"assets/", "assets/"},
    };
    for (const auto& [text, what] : cases) {
        std::string inPlace = text;
        Kelo::PathUtil::EraseAll(inPlace, what);
        EXPECT_EQ(inPlace, Kelo::PathUtil::RemoveAll(text, what)) << text << " without " << what;
    }
}

// Folding works eight bytes at a time: every byte value, at every place in and after a word, must
// fold as the one-byte rule does, and what was already in the string stays.
TEST(PathUtil, AppendLowerAsciiFoldsEveryByteAsTheByteRule) {
    // The lengths lie on both sides of the eight-byte steps: 7, 8 and 9, then 15, 16 and 17, and
    // 31 for three words with a seven-byte rest. They add up to 104 positions, which with 256
    // values makes 26624 comparisons.
    for (size_t length : {0u, 1u, 7u, 8u, 9u, 15u, 16u, 17u, 31u}) {
        for (int value = 0; value < 256; ++value) {
            for (size_t at = 0; at < length; ++at) {
                // The filler is a capital, so the neighbours have to be folded too, and a carry
                // from one byte into the next within a word would show.
                std::string text(length, 'Q');
                text[at] = static_cast<char>(value);
                // The capital K must survive: folding applies to the appended text and not to what
                // the string already held.
                std::string out = "Kept";
                Kelo::PathUtil::AppendLowerAscii(out, text);
                // The first mismatch ends the test, as one wrong rule could otherwise print
                // thousands of failures.
                ASSERT_EQ(out, "Kept" + Engine::Ascii::ToLower(text)) << "byte " << value << " at " << at << " of " << length;
            }
        }
    }
}

TEST(Utilities, NormalizeResPath) {
    // A leading "assets/" is removed and nothing is added in its place, so assets/x becomes x.
    // Paths starting with "vesk/" or a slash are just lower-cased, and the rest get "game/".
    // Unlike normalizeAssetPath, a path that already starts with "game/" gets it a second time.
    const NormalizeCase cases[] = {
        {"Assets/Game/UI/a.png", "game/ui/a.png"},
        {"ui/a.png", "game/ui/a.png"},
        {"assets/x", "x"},
        {"Vesk/Lib/a.lua", "vesk/lib/a.lua"},
        {"/Data/App/a.png", "/data/app/a.png"},
        {"game/ui/a.png", "game/game/ui/a.png"},
        {"", "game/"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.in);
        EXPECT_EQ(Utilities::NormalizeResPath(c.in), c.out);
    }
}

TEST_F(AppFacts, ResourceConfigFoldersFollowTheApplication) {
    Application::SetDataPath("/app/data");
    // The trailing slash is deliberate input: the target folder must be joined to it without
    // doubling the slash.
    Application::SetStreamingAssetsPath("/app/streaming/");
    KeloTest::TempDir persistDir;
    Application::SetPersistentDataPath(persistDir.str());
    // The expectations below use the path as Application reports it, not the string passed to the
    // setter.
    const std::string persist = Application::persistentDataPath();
    struct Case {
        RuntimePlatform platform;
        const char* target;
        std::string appDataUrl;
    };
    // Several platforms share a target: both OSX values use macos, and Linux reads the windows
    // content.
    const Case cases[] = {
        // a plain folder presenting Android (the desktop) is read through a file address too
        {RuntimePlatform::Android, "android", "file:///app/streaming/android"},
        {RuntimePlatform::IPhonePlayer, "ios", "file:///app/streaming/ios"},
        {RuntimePlatform::OSXEditor, "macos", "file:///app/streaming/macos"},
        {RuntimePlatform::OSXPlayer, "macos", "file:///app/streaming/macos"},
        {RuntimePlatform::LinuxPlayer, "windows", "file:///app/streaming/windows"},
        {RuntimePlatform::WindowsPlayer, "windows", "file:///app/streaming/windows"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.target);
        Application::SetPlatform(c.platform);
        EXPECT_EQ(ResourceConfig::TargetName(), c.target);
        EXPECT_EQ(ResourceConfig::AppDataPath(), std::string("/app/streaming/") + c.target);
        EXPECT_EQ(ResourceConfig::AppDataURL(), c.appDataUrl);
    }
    EXPECT_EQ(ResourceConfig::AssetPath(), "/app/data/Game");
    EXPECT_EQ(ResourceConfig::GameLua(), "Game/Lua");
    EXPECT_EQ(ResourceConfig::LuaPath(), "/app/data/Game/Lua");
    EXPECT_EQ(ResourceConfig::CorePath(), "/app/data/vesk19/Lua");
    EXPECT_EQ(ResourceConfig::VeskConfigPath(), "/app/data/Game/VeskConfig");
    EXPECT_EQ(ResourceConfig::BuildPath(), persist);
    EXPECT_EQ(ResourceConfig::SaveDataPath(), persist);
    EXPECT_EQ(ResourceConfig::SaveDataURL(), "file://" + persist);
    // on a device the Android package folder is an address inside the app archive: kept as it is
    Application::SetPlatform(RuntimePlatform::Android);
    Application::SetStreamingAssetsPath("jar:file:///data/app/base.apk!/assets");
    EXPECT_EQ(ResourceConfig::AppDataURL(), "jar:file:///data/app/base.apk!/assets/android");
    // A plain folder must be escaped on its way into an address: the space becomes %20 and #
    // becomes %23. An unescaped # would start the fragment and cut the path off after "game ".
    Application::SetStreamingAssetsPath("/app/my game #2/");
    EXPECT_EQ(ResourceConfig::AppDataURL(), "file:///app/my%20game%20%232/android");
    EXPECT_EQ(ResourceConfig::AssetMappingPath, "Assets/assetMapping.asset");
}

}  // namespace
}  // namespace Kelo
