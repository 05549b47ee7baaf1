// Every bad input stops kelo-pack with an error that names the input, and writes nothing.
#include <gtest/gtest.h>

#include <functional>
#include <sstream>

#include "tests/support/HostileInputs.h"
#include "tests/tools/PackTestSupport.h"

namespace KeloPackTest {
namespace {

using Files = std::vector<std::pair<std::string, std::string>>;

// One row of the table below. The test writes the files, builds the options, lets adjust change
// them, packs, and looks for error in the message.
struct ErrorCase {
    const char* what;
    Files files;
    // Gets the tree as well, because its folder is known only when the test runs. May be empty.
    std::function<void(KeloPack::PackOptions&, const Tree&)> adjust;
    std::string error;  // a part of the message, with "<root>" for the tree's folder
};

// A valid asset in a game folder. Rows built on it fail through their extra file, rule or option
// and not for lack of content.
const Files kOk = {{"Assets/Game/UI/a.txt", "a"}};

Files With(Files extra) {
    // The extra files are added to a copy, so kOk stays the same for the other rows.
    Files files = kOk;
    files.insert(files.end(), extra.begin(), extra.end());
    return files;
}

auto Rules(std::string json) {
    // The text is captured by value, since the closure runs after the parameter is gone.
    return [json](KeloPack::PackOptions& o, const Tree& t) {
        // The file lies in the tree's root, next to Assets and not in it, which is why an error
        // can name it as '<root>/rules.json'. It is written before the options point to it.
        WriteText(t.Root() / "rules.json", json);
        o.rules = t.Root() / "rules.json";
    };
}

// The configuration script that several rows supply in a broken form. Those scripts are a single
// line each, so an error raised by their code is expected at ":1:".
const std::string kConfig = "Assets/ToolGen/VeskConfigScripts/VeskConfig/VeskConfig.lua";

// Offsets in the expected texts count from 0. In {"IgnorePaths": [} the stray closing brace is at
// offset 17, and in {"name": } it is at 9. A run of 100000 opening brackets passes 1024 levels at
// the bracket with offset 1024. The key "short" has 5 bytes where 32 are needed. A changed input
// needs its offset counted again.
std::vector<ErrorCase> Cases() {
    // Two depth limits meet here: a template nested 300 deep stays within the JSON limit of 1024
    // levels but passes the limit of 256 objects, while one nested 20000 deep hits the JSON limit.
    // The rows with __index return their table normally and fail only when a setting is looked up
    // in it, so they cover the reading of settings apart from the run of the script. Stored names
    // are in lower case and .lua becomes .bytes, so A.lua and a.bytes collide.
    return {
        {"no source folder", {}, [](auto& o, const Tree& t) { o.source = t.Root() / "missing"; },
         "source folder '<root>/missing' does not exist"},
        {"no Assets folder", {{"Other/x.txt", "x"}}, nullptr, "source folder '<root>' has no \"Assets\" folder"},
        {"missing rules file", kOk, [](auto& o, const Tree& t) { o.rules = t.Root() / "none.json"; },
         "cannot read rules file '<root>/none.json'"},
        {"rules not JSON", kOk, Rules("{\"IgnorePaths\": [}"),
         "rules file '<root>/rules.json': packing rules: invalid JSON at offset 17: Invalid value."},
        {"misspelt rules field", kOk, Rules(R"({"SubFolderPackingPath": ["Assets/Game/UI"]})"),
         "packing rules: unknown field \"SubFolderPackingPath\""},
        {"rules field of the wrong kind", kOk, Rules(R"({"IgnorePaths": "Assets/Game"})"),
         "packing rules: field \"IgnorePaths\" must be a list of texts"},
        {"another bundle extension", kOk, Rules(R"({"ABExtension": ".ab"})"),
         "packing rules: ABExtension must be \".pack\""},
        {"another Lua extension", kOk, Rules(R"({"LuaExtension": ".txt"})"),
         "packing rules: LuaExtension must be \".bytes\""},
        {"bad version", kOk, [](auto& o, const Tree&) { o.version = "1.x"; }, "version '1.x' is not a version like 1.2.3"},
        {"four-part version", kOk, [](auto& o, const Tree&) { o.version = "1.2.3.4"; }, "version '1.2.3.4' is not a version"},
        {"version with blanks", kOk, [](auto& o, const Tree&) { o.version = " 1.0"; }, "version ' 1.0' is not a version"},
        {"short key", kOk, [](auto& o, const Tree&) { o.key = "short"; }, "the bundle key must be exactly 32 bytes, got 5"},
        {"unknown target", kOk, [](auto& o, const Tree&) { o.target = "linux"; },
         "target 'linux' is not one of windows, android, ios, macos"},
        {"reference to a missing asset",
         With({{"Assets/Game/UI/p.prefab", R"({"name": "p", "image": {"$asset": "Assets/Game/UI/Missing.png"}})"}}),
         nullptr, "'Assets/Game/UI/p.prefab' references 'assets/game/ui/missing.png', which is not in the content"},
        {"reference that is not a text", With({{"Assets/Game/UI/p.prefab", R"({"image": {"$asset": 5}})"}}), nullptr,
         "Assets/Game/UI/p.prefab: \"$asset\" must name an asset path as a text"},
        {"template that is not JSON", With({{"Assets/Game/UI/p.prefab", "{\"name\": }"}}), nullptr,
         "Assets/Game/UI/p.prefab: invalid JSON at offset 9: Invalid value."},
        {"template nested too deep", With({{"Assets/Game/UI/p.prefab", std::string(100000, '[')}}), nullptr,
         "Assets/Game/UI/p.prefab: JSON nested deeper than 1024 levels at offset 1024"},
        {"template that is not an object", With({{"Assets/Game/UI/m.mat", "[]"}}), nullptr,
         "Assets/Game/UI/m.mat: the document must be a JSON object"},
        {"template component without a type",
         With({{"Assets/Game/UI/p.prefab", R"({"children": [{"components": [{"fields": {}}]}]})"}}), nullptr,
         "Assets/Game/UI/p.prefab: the template.children[0].components[0] needs a text \"type\""},
        {"scene root that is not an object", With({{"Assets/Game/UI/s.scene", R"({"roots": [3]})"}}), nullptr,
         "Assets/Game/UI/s.scene: roots[0] must be an object"},
        {"Lua syntax error", With({{"Assets/ToolGen/GameScripts/Bad.lua", "function (\n"}}), nullptr,
         "Assets/ToolGen/GameScripts/Bad.lua:1: <name> expected near '('"},
        {"field separator in a file name", With({{"Assets/Game/UI/a|b.txt", "x"}}), nullptr,
         "'Assets/Game/UI/a|b.txt': a file name with '|' cannot be stored"},
        {"asset outside the game folders", With({{"Assets/Other/x.txt", "x"}}), nullptr,
         "'Assets/Other/x.txt' would be stored in bundle 'other.pack', a name the host cannot look up"},
        {"two sources for one asset", With({{"Assets/Game/UI/A.lua", "return 1"}, {"Assets/Game/UI/a.bytes", "x"}}),
         nullptr, "'Assets/Game/UI/A.lua' and 'Assets/Game/UI/a.bytes' would both be stored as asset 'assets/game/ui/a.bytes'"},
        {"names differing in case only", With({{"Assets/Game/UI/X.txt", "1"}, {"Assets/Game/UI/x.txt", "2"}}), nullptr,
         "would both be stored as asset 'assets/game/ui/x.txt'"},
        {"rules template in the sources", With({{"Assets/Game/Launcher/PackingRules.prefab", "{}"}}), nullptr,
         "'Assets/Game/Launcher/PackingRules.prefab' is written by the builder from the rules"},
        {"rules that move their own template", kOk, Rules(R"({"SubSubFilePackingPaths": ["Assets/Game/Launcher"]})"),
         "the packing rules put Assets/Game/Launcher/PackingRules.prefab into bundle 'game/launcher/packingrules.pack', "
         "but the host loads it from 'game/launcher.pack'"},
        {"nested configuration table", With({{"Assets/Game/Config/Sub/item.lua", "return {}"}}), nullptr,
         "'Assets/Game/Config/Sub/item.lua' is looked up as 'sub/item.bytes' in bundle 'game/config/sub/item.pack', "
         "which finds nothing (configuration tables lie directly in Assets/Game/Config)"},
        {"configuration scripts sharing a file name",
         With({{"Assets/ToolGen/VeskConfigScripts/A/Same.lua", "return {}"},
               {"Assets/ToolGen/VeskConfigScripts/B/Same.lua", "return {}"}}),
         nullptr, "is looked up as 'same.bytes' in bundle 'game/config.pack', which matches 2 assets"},
        {"copied file named like a bundle", With({{"Assets/Game/Raw/x_1.pack", "x"}}),
         Rules(R"({"DirectlyCopyPaths": ["Assets/Game/Raw"]})"),
         "'Assets/Game/Raw/x_1.pack' is copied as 'Game/Raw/x_1.pack', a name the host takes for a bundle"},
        {"security option against the script", With({{kConfig, "return { SecurityAssetBundles = 'game/ui' }"}}),
         [](auto& o, const Tree&) { o.security = "game/other"; },
         "--security \"game/other\" differs from SecurityAssetBundles \"game/ui\" in "
         "'Assets/ToolGen/VeskConfigScripts/VeskConfig/VeskConfig.lua'"},
        {"configuration script that fails", With({{kConfig, "error('no settings here')"}}), nullptr,
         "Assets/ToolGen/VeskConfigScripts/VeskConfig/VeskConfig.lua:1: no settings here"},
        {"configuration script without a table", With({{kConfig, "return 'x'"}}), nullptr,
         "the configuration script must return a table, not string"},
        {"setting of the wrong kind", With({{kConfig, "return { SecurityAssetBundles = 3 }"}}), nullptr,
         "setting \"SecurityAssetBundles\" must be a text, not number"},
        {"configuration script that never ends", With({{kConfig, "while true do end"}}), nullptr,
         "the script runs too long"},
        {"configuration script that reads files", With({{kConfig, "return dofile('/etc/passwd')"}}), nullptr,
         "attempt to call a nil value (global 'dofile')"},
        {"configuration table whose __index raises",
         With({{kConfig, "return setmetatable({}, {__index = function(_, key) error('no ' .. key) end})"}}), nullptr,
         "reading the settings: Assets/ToolGen/VeskConfigScripts/VeskConfig/VeskConfig.lua:1: no SecurityAssetBundles"},
        {"configuration table whose __index never ends",
         With({{kConfig, "return setmetatable({}, {__index = function() while true do end end})"}}), nullptr,
         "the script runs too long"},
        {"configuration table whose __index chain loops",
         With({{kConfig, "local t = {} t.__index = t return setmetatable(t, t)"}}), nullptr,
         "reading the settings: Assets/ToolGen/VeskConfigScripts/VeskConfig/VeskConfig.lua: '__index' chain too long; possible loop"},
        {"configuration table whose __index raises a table", With({{kConfig, "return setmetatable({}, {__index = function() error({}) end})"}}),
         nullptr, "(error object is not a string)"},
        {"template nested past the limit", With({{"Assets/Game/UI/deep.prefab", KeloTest::NestedTemplate(300)}}), nullptr,
         "Assets/Game/UI/deep.prefab: objects nested deeper than 256 (the limit is --max-depth)"},
        {"template nested far past the limit", With({{"Assets/Game/UI/deep.prefab", KeloTest::NestedTemplate(20000)}}), nullptr,
         "Assets/Game/UI/deep.prefab: JSON nested deeper than 1024 levels"},
        {"document nested past the limit", With({{"Assets/Game/UI/deep.mat", "{\"x\": " + std::string(100000, '[') + std::string(100000, ']') + "}"}}),
         nullptr, "Assets/Game/UI/deep.mat: JSON nested deeper than 1024 levels"},
        {"JPEG picture", With({{"Assets/Game/UI/photo.JPG", KeloTest::JpegStart()}}), nullptr,
         "'Assets/Game/UI/photo.JPG': a JPEG picture cannot be packed (the host reads PNG pictures only)"},
        {"font file that is no font", With({{"Assets/Game/Fonts/Title.ttf", "plain text, not a font"}}), nullptr,
         "'Assets/Game/Fonts/Title.ttf' is not a TrueType or OpenType font file"},
        {"preload of a missing bundle", With({{kConfig, "return { PreloadAssetBundles = 'ui;ui/none' }"}}), nullptr,
         "PreloadAssetBundles names bundle 'ui/none', which the content does not have"},
    };
}

TEST(PackErrors, EveryBadInputIsReportedAndNothingIsWritten) {
    for (const auto& c : Cases()) {
        SCOPED_TRACE(c.what);
        // A new tree for each row keeps the files of one row out of the content of the next.
        Tree t;
        for (const auto& [path, text] : c.files) t.Write(path, text);
        // A row without files has written nothing, so the root is created here. What is absent is
        // then the folder "missing" below it, and not its parent.
        if (c.files.empty()) fs::create_directories(t.Root());
        auto o = Options(t.Root(), t.Out());
        // Runs after the files are written and the usual options are set, so its changes win. The
        // test for an empty function is needed because calling one throws.
        if (c.adjust) c.adjust(o, t);
        std::ostringstream progress;
        auto report = KeloPack::Pack(o, progress);
        // An unexpected success stops the whole test here, because the lines below read the error
        // of a failed report. Later rows are then not run.
        ASSERT_FALSE(report.Ok());
        std::string expected = c.error;
        // Replaces each marker, 6 characters long, with the real folder: "<root>/missing" becomes
        // that folder followed by "/missing". The loop ends when no marker is left.
        for (size_t at; (at = expected.find("<root>")) != std::string::npos;) expected.replace(at, 6, t.Root().string());
        // Only a part has to match, so a row may give the middle of a message or leave out its
        // end.
        EXPECT_NE(report.Error().find(expected), std::string::npos) << report.Error();
        // Holds for errors found late as well, such as a preload name that has to be compared with
        // the bundles of the content.
        EXPECT_FALSE(fs::exists(t.Out() / "windows"));
    }
}

// The program itself ends every such failure with its one error line, never an abort.
TEST(PackErrors, ToolEndsHostileConfigurationWithItsErrorLine) {
    // Both scripts run to their end and return a table; the error or the endless loop starts only
    // when a setting is looked up in it. The expected text leaves out the script's folder.
    const std::pair<const char*, const char*> scripts[] = {
        {"return setmetatable({}, {__index = function() error('boom') end})", "VeskConfig.lua:1: boom"},
        {"return setmetatable({}, {__index = function() while true do end end})", "the script runs too long"},
    };
    for (const auto& [script, error] : scripts) {
        SCOPED_TRACE(script);
        Tree t;
        // A valid asset beside the script, so the script is the only thing wrong with the content.
        t.Write("Assets/Game/UI/a.txt", "a");
        t.Write(kConfig, script);
        // Runs the program with --quiet, since the check below wants the output to begin with the
        // error line.
        auto r = RunTool({"--source", t.Root().string(), "--out", t.Out().string(), "--version", "1.0.0", "--quiet"});
        // An exit code of 1 tells an orderly failure from a process ended by a signal.
        EXPECT_EQ(r.exitCode, 1) << r.output;
        EXPECT_TRUE(r.output.starts_with("kelo-pack: error: ")) << r.output;
        EXPECT_NE(r.output.find(error), std::string::npos) << r.output;
    }
}

}  // namespace
}  // namespace KeloPackTest
