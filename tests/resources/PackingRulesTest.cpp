// Packing rules: which bundle each asset path lands in, and the JSON form the host's object
// template and the content builder share.
#include <gtest/gtest.h>

#include <rapidjson/document.h>

#include <functional>
#include <string>
#include <vector>

#include "platform/engine/ComponentRegistry.h"
#include "platform/engine/GameObject.h"
#include "platform/engine/Scene.h"
#include "resources/paths/PackingRules.h"

namespace Kelo {
namespace {

// One rule set exercising every list; entries in mixed case, since matching ignores case.
PackingRulesData AllRules() {
    PackingRulesData r;
    // This file also lies below the Assets/Game/UI entry of SubFolderPackingPaths, so the case
    // table can tell the two lists apart: the listed file becomes atlas.pack, while its neighbour
    // Other.png goes into big.pack.
    r.SingleFilePackingPaths = {"Assets/Game/UI/Big/Atlas.png"};
    r.SingleFolderPackingPaths = {"Assets/Game/Fonts"};
    r.SubFolderPackingPaths = {"Assets/Game/UI"};
    r.OnlyFilesPackingPaths = {"Assets/Game/Audio"};
    r.SubSubFilePackingPaths = {"Assets/Game/Effects"};
    r.SubSubfolderPackingPaths = {"Assets/Game/Res"};
    r.singleFileInFolder = {"ASSETS/GAME/SOLO"};
    return r;
}

// path is passed in with its case as written; bundle is the complete expected result, lower-cased
// and ending in the default extension.
struct RuleCase {
    const char* path;
    const char* bundle;
};
// The number of path segments kept after the matching entry separates the folder rules. Below
// Assets/Game/Res two are kept, so Role/Hero01/Deep/Idle.anim gives res/role/hero01, while
// Role/Idle.anim has a single folder there and falls through to res/role. top.png has no folder at
// all, which leaves just the extension.
constexpr RuleCase kRuleCases[] = {
    // SingleFilePackingPaths wins over SubFolderPackingPaths for the listed file
    {"Assets/Game/UI/Big/Atlas.png", "assets/game/ui/big/atlas.pack"},
    {"Assets/Game/UI/Big/Other.png", "assets/game/ui/big.pack"},
    // SingleFolderPackingPaths: everything below, however deep
    {"Assets/Game/Fonts/Main/Bold.ttf", "assets/game/fonts.pack"},
    // SubFolderPackingPaths, and a file directly in the folder falling through to the folder's bundle
    {"Assets/Game/UI/Login/Panel.png", "assets/game/ui/login.pack"},
    {"Assets/Game/UI/Login/Deep/Panel.png", "assets/game/ui/login.pack"},
    {"Assets/Game/UI/Common.png", "assets/game/ui.pack"},
    {"assets/game/ui/login/panel.png", "assets/game/ui/login.pack"},
    // OnlyFilesPackingPaths: only files directly inside
    {"Assets/Game/Audio/click.wav", "assets/game/audio.pack"},
    {"Assets/Game/Audio/Music/theme.ogg", "assets/game/audio/music.pack"},
    // SubSubFilePackingPaths: one bundle per file
    {"Assets/Game/Effects/Fire.mat", "assets/game/effects/fire.pack"},
    {"Assets/Game/Effects/Sub/Smoke.mat", "assets/game/effects/sub/smoke.pack"},
    // SubSubfolderPackingPaths: second-level folders; shallower files fall through
    {"Assets/Game/Res/Role/Hero01/Idle.anim", "assets/game/res/role/hero01.pack"},
    {"Assets/Game/Res/Role/Hero01/Deep/Idle.anim", "assets/game/res/role/hero01.pack"},
    {"Assets/Game/Res/Role/Idle.anim", "assets/game/res/role.pack"},
    {"Assets/Game/Res/Idle.anim", "assets/game/res.pack"},
    // singleFileInFolder, as SubSubFilePackingPaths
    {"Assets/Game/Solo/a/b.txt", "assets/game/solo/a/b.pack"},
    // no list: the file's folder
    {"Assets/Game/Misc/x.png", "assets/game/misc.pack"},
    {"Assets/Game/Misc/noext", "assets/game/misc.pack"},
    {"top.png", ".pack"},
    // no boundary check on "starts with", as the rules are written
    {"Assets/Game/UIX/a.png", "assets/game/uix.pack"},
};

TEST(PackingRules, ChoosesTheBundleOfEachPath) {
    const PackingRulesData rules = AllRules();
    for (const auto& c : kRuleCases) {
        // All rows share one expectation, so the trace is what names the failing path.
        SCOPED_TRACE(c.path);
        EXPECT_EQ(rules.GetABFilePath(c.path), c.bundle);
    }
}

TEST(PackingRules, FirstMatchingListAndEntryWins) {
    PackingRulesData r;
    // Entry order matters here: with Assets/Game first, A/C/c.png would stop at its first
    // sub-folder and give assets/game/a.pack instead of a/c.pack. For A/c.png the first entry
    // finds no folder between itself and the file name, so the search moves on to Assets/Game,
    // whose next segment is A.
    r.SubFolderPackingPaths = {"Assets/Game/A", "Assets/Game"};
    r.SingleFolderPackingPaths = {"Assets/Game/A/B"};
    EXPECT_EQ(r.GetABFilePath("Assets/Game/A/B/c.png"), "assets/game/a/b.pack");  // SingleFolderPackingPaths before SubFolderPackingPaths
    EXPECT_EQ(r.GetABFilePath("Assets/Game/A/C/c.png"), "assets/game/a/c.pack");  // first entry
    EXPECT_EQ(r.GetABFilePath("Assets/Game/A/c.png"), "assets/game/a.pack");      // second entry's sub-folder
    // The extension changes after three mappings on the same object, and the next result must
    // carry it, so finished bundle names must not be remembered across a change of this field.
    r.ABExtension = ".Bundle";
    EXPECT_EQ(r.GetABFilePath("Assets/Game/A/C/c.png"), "assets/game/a/c.bundle");  // lower-cased as a whole
}

// An entry equal to the whole path leaves nothing behind it to name a sub-folder. The rule must
// then go on to Assets/Game, where the next segment is UI, rather than build a name from an empty
// remainder.
TEST(PackingRules, SubFolderEntryThatIsThePathItselfTriesTheNext) {
    PackingRulesData r;
    r.SubFolderPackingPaths = {"Assets/Game/UI/a.png", "Assets/Game"};
    EXPECT_EQ(r.GetABFilePath("Assets/Game/UI/a.png"), "assets/game/ui.pack");
}

TEST(PackingRules, JsonRoundTripKeepsEveryField) {
    PackingRulesData rules = AllRules();
    // AllRules leaves the fields set from here on at their defaults. A field lost in writing or
    // reading would come back as its default, so it needs a different value for the loss to show.
    rules.TargetName = "android";
    rules.IgnorePaths = {"Assets/Game/Editor"};
    rules.IgnoreExtensions = {".meta", ".psd"};
    rules.DirectlyCopyPaths = {"Assets/Game/Video"};
    rules.ObbPaths = {"x"};
    rules.LuaOutputFolder = "Assets/ToolGen";
    // The strict read also checks the names: a field that ToJson spells differently from the
    // reader would fail as unknown.
    auto back = PackingRulesData::FromJsonText(rules.ToJson(), true);
    ASSERT_TRUE(back.Ok()) << back.Error();
    EXPECT_EQ(back->ToJson(), rules.ToJson());
    // A field that ToJson left out would be missing from both texts compared above, so these
    // fields are compared directly as well.
    EXPECT_EQ(back->SubSubfolderPackingPaths, rules.SubSubfolderPackingPaths);
    EXPECT_EQ(back->IgnoreExtensions, rules.IgnoreExtensions);
    EXPECT_EQ(back->TargetName, "android");
}

// Strict reading rejects unknown names but accepts missing ones: one list is given, and the
// extension and the other list checked here keep the values a new object has.
TEST(PackingRules, AbsentFieldsKeepDefaults) {
    auto rules = PackingRulesData::FromJsonText(R"({"SubFolderPackingPaths": ["Assets/Game/UI"]})", true);
    ASSERT_TRUE(rules.Ok()) << rules.Error();
    EXPECT_EQ(rules->ABExtension, ".pack");
    EXPECT_TRUE(rules->SingleFilePackingPaths.empty());
    EXPECT_EQ(rules->SubFolderPackingPaths, std::vector<std::string>{"Assets/Game/UI"});
}

// strict is needed just for the misspelt field name; the other rows must fail in a lenient read
// too.
struct BadJsonCase {
    const char* json;
    bool strict;
    const char* error;
};
// Item numbers and offsets count from zero. In ["a", 1] the number is item 1, and in the last row
// offset 24 is the closing brace after the trailing comma, where the parser wanted another name.
// The words after that offset are RapidJSON's own.
constexpr BadJsonCase kBadJson[] = {
    {R"({"ABExtension": 3})", false, "packing rules: field \"ABExtension\" must be a text"},
    {R"({"IgnorePaths": "Assets"})", false, "packing rules: field \"IgnorePaths\" must be a list of texts"},
    {R"({"ObbPaths": ["a", 1]})", false, "packing rules: field \"ObbPaths\" item 1 must be a text"},
    {R"({"SubFolderPackingPath": []})", true, "packing rules: unknown field \"SubFolderPackingPath\""},
    {R"([1, 2])", false, "packing rules: the fields must be a JSON object"},
    {R"({"ABExtension": ".pack",})", false, "packing rules: invalid JSON at offset 24: Missing a name for object member."},
};

TEST(PackingRules, BadJsonIsReportedWithTheField) {
    for (const auto& c : kBadJson) {
        SCOPED_TRACE(c.json);
        auto rules = PackingRulesData::FromJsonText(c.json, c.strict);
        ASSERT_FALSE(rules.Ok());
        EXPECT_EQ(rules.Error(), c.error);
    }
    // Brackets at offsets 0 to 255 open the 256 permitted levels, so the one at offset 256 is the
    // first to be refused. Without a limit, input like this could exhaust the stack of a recursive
    // parser.
    auto deep = PackingRulesData::FromJsonText(std::string(100000, '['), false);
    ASSERT_FALSE(deep.Ok());
    EXPECT_EQ(deep.Error(), "packing rules: JSON nested deeper than 256 levels at offset 256");
}

TEST(PackingRules, LenientReadIgnoresUnknownFieldsAndFailedReadChangesNothing) {
    PackingRulesData rules;
    rapidjson::Document doc;
    doc.Parse(R"({"Extra": 1, "SingleFilePackingPaths": ["a"]})");
    ASSERT_TRUE(rules.ReadFields(doc, false).Ok());
    EXPECT_EQ(rules.SingleFilePackingPaths, std::vector<std::string>{"a"});
    // The list is valid and comes before the wrong ABExtension, so a reader that stored fields as
    // it met them would already have replaced "a" with "b". Nothing may be applied until the whole
    // object has been checked.
    doc.Parse(R"({"SingleFilePackingPaths": ["b"], "ABExtension": false})");
    EXPECT_FALSE(rules.ReadFields(doc, false).Ok());
    EXPECT_EQ(rules.SingleFilePackingPaths, std::vector<std::string>{"a"});
}

TEST(PackingRules, TemplateComponentReadsAndClonesItsFields) {
    // Registration has to come first, because the lookups below find the component type by its
    // name.
    PackingRules::RegisterType();
    ASSERT_TRUE(Engine::ComponentRegistry::Has("Kelo.PackingRules"));
    auto& go = Engine::GameObject::Create("PackingRules");
    Engine::Component* c = go.AddComponentByName("Kelo.PackingRules");
    ASSERT_NE(c, nullptr);
    rapidjson::Document fields;
    fields.Parse(R"({"SubFolderPackingPaths": ["Assets/Game/UI"], "Unknown": 1})");
    std::string error;
    // The unknown field in the JSON does not fail this read, so the registry reads component
    // fields leniently.
    ASSERT_TRUE(Engine::ComponentRegistry::ReadFields("Kelo.PackingRules", *c, fields, error)) << error;
    auto* rules = go.GetComponent<PackingRules>();
    // Finding the same object by type and by name shows that the registered name creates a
    // PackingRules component.
    ASSERT_EQ(rules, c);
    EXPECT_EQ(rules->GetABFilePath("Assets/Game/UI/Login/a.png"), "assets/game/ui/login.pack");

    fields.Parse(R"({"ABExtension": []})");
    EXPECT_FALSE(Engine::ComponentRegistry::ReadFields("Kelo.PackingRules", *c, fields, error));
    EXPECT_EQ(error, "packing rules: field \"ABExtension\" must be a text");

    // The clone is taken after the failed read, so it must carry the list from the earlier
    // successful one.
    auto& copy = Engine::Instantiate(go);
    auto* copied = copy.GetComponent<PackingRules>();
    ASSERT_NE(copied, nullptr);
    EXPECT_EQ(copied->SubFolderPackingPaths, std::vector<std::string>{"Assets/Game/UI"});
    Engine::SceneManager::Reset(false);
}

// The lists keep folded copies of their entries for the mapping: every way of changing a list,
// or the rules as a whole, must be seen by the next mapping.
TEST(PackingRules, AChangedRuleListIsSeenByTheNextMapping) {
    // change runs on rules that have already mapped a path once, and bundle is what the second
    // mapping must return.
    struct Case {
        const char* name;
        std::function<void(PackingRulesData&)> change;
        const char* bundle;  // of "Assets/Game/Maps/Town/Tiles/a.png" afterwards
    };
    // The starting entry Assets/Game/Maps stays in force unless the change removes it. In "entry
    // added" it still matches, but the single-file list is asked first and gives a.pack. After
    // "list cleared" and "rules replaced" no list matches, so the file's own folder names the
    // bundle.
    const Case cases[] = {
        {"unchanged", [](PackingRulesData&) {}, "assets/game/maps.pack"},
        {"list assigned", [](PackingRulesData& r) { r.SingleFolderPackingPaths = {"Assets/Game/MAPS/Town"}; },
         "assets/game/maps/town.pack"},
        {"vector assigned",
         [](PackingRulesData& r) {
             r.SingleFolderPackingPaths = std::vector<std::string>{"ASSETS/game/maps/town/TILES"};
         },
         "assets/game/maps/town/tiles.pack"},
        {"entry added",
         [](PackingRulesData& r) { r.SingleFilePackingPaths.push_back("assets/game/maps/town/tiles/A.PNG"); },
         "assets/game/maps/town/tiles/a.pack"},
        {"list cleared", [](PackingRulesData& r) { r.SingleFolderPackingPaths.clear(); },
         "assets/game/maps/town/tiles.pack"},
        {"rules replaced", [](PackingRulesData& r) { r = PackingRulesData{}; }, "assets/game/maps/town/tiles.pack"},
        {"rules read from JSON",
         [](PackingRulesData& r) {
             rapidjson::Document doc;
             // The empty list is needed: left out of the JSON, the old Assets/Game/Maps entry
             // would stay and win. With it gone, two folders are kept below Assets/Game, which
             // gives maps/town.
             doc.Parse(R"({"SingleFolderPackingPaths": [], "SubSubfolderPackingPaths": ["Assets/Game"]})");
             // A fatal assertion needs a function returning void, and on failure it leaves just
             // this lambda; the loop still runs its final check.
             ASSERT_TRUE(r.ReadFields(doc, false));
         },
         "assets/game/maps/town.pack"},
        {"copied from other rules",
         [](PackingRulesData& r) {
             PackingRulesData other;
             other.SubSubFilePackingPaths = {"Assets/Game/Maps/Town"};
             r = other;
             other.SubSubFilePackingPaths.clear();  // the copy keeps its own lists
         },
         "assets/game/maps/town/tiles/a.pack"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        PackingRulesData rules;
        rules.SingleFolderPackingPaths = {"Assets/Game/Maps"};
        // This first mapping is part of the test: it makes the lists fold their entries, so a copy
        // left stale by the change would show in the second mapping.
        EXPECT_EQ(rules.GetABFilePath("Assets/Game/Maps/Town/Tiles/a.png"), "assets/game/maps.pack");
        c.change(rules);
        EXPECT_EQ(rules.GetABFilePath("Assets/Game/Maps/Town/Tiles/a.png"), c.bundle);
    }
}

}  // namespace
}  // namespace Kelo
