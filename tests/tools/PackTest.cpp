// kelo-pack on good input: deterministic output, version files that match the files, bundle
// contents and dependencies, enciphering, the server folder and the command line.
#include <gtest/gtest.h>

#include <rapidjson/document.h>

#include <set>
#include <sstream>

#include "resources/paths/PackingRules.h"
#include "tests/tools/PackTestSupport.h"
#include "tools/pack/Archive.h"
#include "update/model/VersionFile.h"

namespace KeloPackTest {
namespace {

using KeloPack::Pack;
using KeloPack::PackReport;

// Packs a source tree, then reads the output back from disk and checks it against the returned
// report, the version file and the entries inside the archives. The fixture tests go through
// PackFixture, and Find leads from a bundle's logical name to its stored file name, which carries
// a content hash and so cannot be written into a test. The later tests write their own Tree, which
// lets them change the security list, the rules or a source file between two runs of Pack. The
// last test starts the built program instead. Each test has its own temporary folder, so no output
// passes from one to another.
const fs::path kFixture = KELO_FIXTURE_SOURCE;

// A failed pack is recorded without ending the calling test, because EXPECT does not stop it. The
// caller then gets an empty report instead of a read through a failed result. With server left
// out, serverOut stays empty.
PackReport PackFixture(const fs::path& out, std::optional<fs::path> server = std::nullopt) {
    auto o = Options(kFixture, out);
    o.rules = kFixture / "rules.json";
    o.serverOut = server;
    std::ostringstream progress;
    auto report = Pack(o, progress);
    EXPECT_TRUE(report.Ok()) << report.Error();
    return report.Ok() ? *report : PackReport{};
}

// The result points into r.bundles, so the report must outlive it. It is null when no bundle has
// that logical name.
const KeloPack::BuiltBundle* Find(const PackReport& r, std::string_view logical) {
    for (const auto& b : r.bundles)
        if (b.logical == logical) return &b;
    return nullptr;
}

TEST(Pack, SameSourcesGiveTheSameBytes) {
    KeloTest::TempDir dir;
    PackFixture(dir / "a");
    PackFixture(dir / "b");
    const auto a = ReadTree(dir / "a");
    const auto b = ReadTree(dir / "b");
    // Two empty trees would also be equal, so this makes sure that there is something to compare.
    ASSERT_GT(a.size(), 5u);
    EXPECT_EQ(a, b);
    // The build's own fixture target, made by kelo_pack_content, is the same content too.
    EXPECT_EQ(ReadTree(fs::path(KELO_FIXTURE_BUILT)), a);
}

TEST(Pack, EveryVersionEntryMatchesItsFile) {
    KeloTest::TempDir dir;
    const PackReport report = PackFixture(dir / "out");
    const fs::path content = dir / "out" / "windows";
    auto loaded = Kelo::VersionFile::Load((content / "version.txt").string());
    // There are two layers to check before the double dereference below: whether the load
    // succeeded, and whether it gave a version file at all.
    ASSERT_TRUE(loaded.Ok() && *loaded);
    const Kelo::VersionFile& version = **loaded;
    EXPECT_EQ(version.lines[0], "1.0.0");
    const auto entries = version.Entries();
    ASSERT_EQ(entries.size(), report.bundles.size() + 1);  // the manifest, then one per bundle
    EXPECT_EQ(entries[0]->FullName, report.manifest);
    EXPECT_EQ(entries[0]->Name, "windows.pack");
    std::set<std::string> listed;
    for (const auto& e : entries) {
        SCOPED_TRACE(e->ofn);
        const Bytes file = ReadAll(content / e->FullName);
        // ReadAll gives no bytes for a file it cannot open, so this catches a missing file as well
        // as an empty one.
        ASSERT_FALSE(file.empty());
        EXPECT_EQ(static_cast<size_t>(e->Size), file.size());
        EXPECT_EQ(e->Hash, KeloPack::ContentHash(file));
        // The text is cut from just past the first bar, at the length of the hash. For a line
        // "a.pack|0123|9" and a four-character hash, find gives 6 and substr(7, 4) gives "0123".
        EXPECT_EQ(e->ofn.substr(e->ofn.find('|') + 1, e->Hash.size()), e->Hash);  // field 2 holds it too
        listed.insert(e->FullName);
    }
    // Nothing on disk that the version file does not list.
    std::set<std::string> onDisk;
    for (const auto& [name, bytes] : ReadTree(content)) onDisk.insert(name);
    // The version file has no entry for itself, so it is added by hand. Comparing the sets then
    // finds both a stray file and a listed file that is absent.
    listed.insert("version.txt");
    EXPECT_EQ(onDisk, listed);
}

// The dependency lists are expected to be transitive: login names the shaders bundle although it
// reaches it only through a button and its material. Comparing vectors fixes the order of the
// names too.
TEST(Pack, ManifestListsBundlesWithTheirFullDependencies) {
    KeloTest::TempDir dir;
    const PackReport report = PackFixture(dir / "out");
    const auto manifest = ZipEntries(ReadAll(dir / "out" / "windows" / report.manifest));
    ASSERT_EQ(manifest.size(), 1u);
    rapidjson::Document doc;
    doc.Parse(manifest.at("assetbundlemanifest").c_str());
    ASSERT_TRUE(doc.IsObject() && doc["bundles"].IsObject());
    std::map<std::string, std::vector<std::string>> deps;
    for (const auto& m : doc["bundles"].GetObject()) {
        // Indexing creates the list even when the array is empty. A bundle without dependencies is
        // therefore counted below and can be looked up with at().
        auto& list = deps[m.name.GetString()];
        for (const auto& d : m.value.GetArray()) list.push_back(d.GetString());
    }
    ASSERT_EQ(deps.size(), report.bundles.size());
    // The manifest uses stored names for both keys and dependencies, so logical names are
    // translated first. The name given must be one that the report holds.
    auto stored = [&](std::string_view logical) { return Find(report, logical)->stored; };
    // LoginPanel → Button (ui/common) → Plain.mat (materials) → Unlit.shader (shaders).
    EXPECT_EQ(deps.at(stored("game/ui/login.pack")),
              (std::vector<std::string>{stored("game/materials.pack"), stored("game/shaders.pack"),
                                        stored("game/ui/common.pack")}));
    EXPECT_EQ(deps.at(stored("game/materials.pack")), std::vector<std::string>{stored("game/shaders.pack")});
    EXPECT_TRUE(deps.at(stored("game/core.pack")).empty());
}

TEST(Pack, BundlesHoldTheAssetsByLowerCasePathUnderTheHostsNames) {
    KeloTest::TempDir dir;
    const PackReport report = PackFixture(dir / "out");
    const fs::path content = dir / "out" / "windows";
    struct Case {
        const char* bundle;
        // These must be in sorted order, since the names compared with them come out of a
        // std::map: "main.bytes" stands before "ui/login.bytes".
        std::vector<std::string> entries;
        bool enciphered;
    };
    const Case cases[] = {
        {"game/core.pack", {"assets/toolgen/corescripts/util.bytes"}, false},
        {"game/scripts.pack", {"assets/toolgen/gamescripts/main.bytes", "assets/toolgen/gamescripts/ui/login.bytes"}, false},
        {"game/config.pack", {"assets/toolgen/veskconfigscripts/veskconfig/veskconfig.bytes"}, true},  // "config_"
        {"game/config/cfg_item.pack", {"assets/game/config/cfg_item.bytes"}, false},
        {"game/res/l10n/en.pack", {"assets/toolgen/l10n/en/cfg/en.bytes"}, false},
        {"game/res/l10n/common.pack", {"assets/toolgen/l10n/common/languageconfig.bytes"}, false},
        {"game/launcher.pack", {"assets/game/launcher/packingrules.prefab"}, false},
        {"game/secure.pack", {"assets/game/secure/secret.txt"}, true},  // named by SecurityAssetBundles
        {"game/ui/common.pack", {"assets/game/ui/common/button.prefab"}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.bundle);
        const auto* b = Find(report, c.bundle);
        ASSERT_NE(b, nullptr);
        EXPECT_EQ(b->enciphered, c.enciphered);
        Bytes bytes = ReadAll(content / b->stored);
        // A zip archive with entries starts with the letters PK. Enciphering changes the start of
        // the file, so these two bytes tell the forms apart without the key.
        EXPECT_EQ(bytes[0] == 'P' && bytes[1] == 'K', !c.enciphered);
        // Enciphering is an exclusive or with the key, so applying it a second time restores the
        // archive. It works on the bytes in place.
        if (c.enciphered) KeloPack::Encipher(bytes, KELO_TEST_KEY);
        const auto entries = ZipEntries(bytes);
        std::vector<std::string> names;
        for (const auto& [name, data] : entries) names.push_back(name);
        // ZipEntries returns an empty map for bytes that are not a zip, so a wrongly deciphered
        // bundle shows up here as a missing list of names.
        EXPECT_EQ(names, c.entries);
    }
    // Lua sources are stored as they are written, renamed to ".bytes"; ".meta" files are ignored.
    Bytes util = ReadAll(content / Find(report, "game/core.pack")->stored);
    EXPECT_EQ(ZipEntries(util).at("assets/toolgen/corescripts/util.bytes"),
              ReadText(kFixture / "Assets/ToolGen/CoreScripts/util.lua"));
}

TEST(Pack, RulesTemplateCarriesTheRules) {
    KeloTest::TempDir dir;
    const PackReport report = PackFixture(dir / "out");
    // The launcher bundle is stored plain in the fixture, so it can be opened without deciphering
    // it first.
    const auto entries = ZipEntries(ReadAll(dir / "out" / "windows" / Find(report, "game/launcher.pack")->stored));
    rapidjson::Document doc;
    doc.Parse(entries.at("assets/game/launcher/packingrules.prefab").c_str());
    ASSERT_TRUE(doc.IsObject());
    const auto& component = doc["components"][0];
    EXPECT_STREQ(component["type"].GetString(), "Kelo.PackingRules");
    auto fromTemplate = Kelo::PackingRulesData::FromJson(component["fields"], true);
    ASSERT_TRUE(fromTemplate.Ok()) << fromTemplate.Error();
    auto fromFile = Kelo::PackingRulesData::FromJsonText(ReadText(kFixture / "rules.json"), true);
    ASSERT_TRUE(fromFile.Ok());
    // Both sides are parsed and written out again before they are compared, so the layout of the
    // text in rules.json makes no difference.
    EXPECT_EQ(fromTemplate->ToJson(), fromFile->ToJson());
}

TEST(Pack, ServerFolderHoldsTheFilesAndTheVersionsOwnFile) {
    KeloTest::TempDir dir;
    PackFixture(dir / "out", dir / "server");
    auto server = ReadTree(dir / "server" / "windows");
    const auto packaged = ReadTree(dir / "out" / "windows");
    ASSERT_TRUE(server.contains("version_1.0.0.txt"));
    EXPECT_EQ(server.at("version_1.0.0.txt"), packaged.at("version.txt"));
    // Only the numbered copy is taken out. The packaged tree still has version.txt, so the server
    // folder must hold the version file under both names.
    server.erase("version_1.0.0.txt");
    EXPECT_EQ(server, packaged);
}

// Content without a configuration script, so the security list comes from the options.
void WriteSmallTree(Tree& t) {
    t.Write("Assets/Game/UI/a.txt", "alpha alpha alpha alpha alpha alpha alpha alpha");
    t.Write("Assets/Game/Effects/b.json", "{\"speed\": 3}");
    t.Write("Assets/Game/Config_Extra/c.txt", "its stored name holds config_, so it is always enciphered");
    // The first three bytes are the UTF-8 byte-order mark. The last escape ends before "return"
    // only because r is not a hexadecimal digit; a script starting with a letter from a to f would
    // be read into the escape.
    t.Write("Assets/ToolGen/GameScripts/m.lua", "\xEF\xBB\xBFreturn 1\n");
    t.Write("Assets/Game/UI/.hidden", "never packed");
}

TEST(Pack, EncipheredBundlesDifferInTheirFirst32BytesOnly) {
    Tree t;
    WriteSmallTree(t);
    auto plainOptions = Options(t.Root(), t.Root() / "plain");
    plainOptions.security = "nothing-matches";
    auto allOptions = Options(t.Root(), t.Root() / "all");
    allOptions.security = "";  // an empty part matches every bundle
    std::ostringstream progress;
    auto plain = Pack(plainOptions, progress);
    auto all = Pack(allOptions, progress);
    ASSERT_TRUE(plain.Ok()) << plain.Error();
    ASSERT_TRUE(all.Ok()) << all.Error();
    // The bundles are paired by index below, which needs equal counts; the check of the logical
    // names then confirms that each pair belongs together.
    ASSERT_EQ(plain->bundles.size(), all->bundles.size());
    const std::string key = KELO_TEST_KEY;
    for (size_t i = 0; i < plain->bundles.size(); ++i) {
        const auto& p = plain->bundles[i];
        const auto& e = all->bundles[i];
        SCOPED_TRACE(p.logical);
        ASSERT_EQ(p.logical, e.logical);
        EXPECT_TRUE(e.enciphered);
        const bool configBundle = p.logical.find("config_") != std::string::npos;
        EXPECT_EQ(p.enciphered, configBundle);
        // Both runs enciphered this bundle, so the exclusive or of the two files would give zeros
        // and not the key.
        if (configBundle) continue;
        EXPECT_NE(p.stored, e.stored);  // the hash is of the stored bytes
        const Bytes pb = ReadAll(plain->contentFolder / p.stored);
        const Bytes eb = ReadAll(all->contentFolder / e.stored);
        ASSERT_EQ(pb.size(), eb.size());
        // A bundle of 32 bytes or fewer would never reach the branch that checks the unchanged
        // rest.
        ASSERT_GT(pb.size(), 32u);
        for (size_t j = 0; j < pb.size(); ++j) {
            if (j < 32) {
                // The exclusive or of plain and enciphered bytes gives back the key byte. If the
                // plain byte is 0x50 and the key byte were 0x21, the stored byte is 0x71, and 0x50
                // ^ 0x71 is 0x21 again. The test key needs at least 32 characters for this.
                ASSERT_EQ(pb[j] ^ eb[j], static_cast<uint8_t>(key[j])) << "byte " << j;
            } else {
                ASSERT_EQ(pb[j], eb[j]) << "byte " << j;
            }
        }
    }
    // The byte-order mark is gone: the host compiles chunks from memory.
    for (const auto& b : plain->bundles) {
        // The scripts bundle is read from the plain run, where it can be opened as a zip directly.
        if (b.logical == "game/scripts.pack") {
            EXPECT_EQ(ZipEntries(ReadAll(plain->contentFolder / b.stored)).at("assets/toolgen/gamescripts/m.bytes"),
                      "return 1\n");
        }
    }
    for (const auto& [name, bytes] : ReadTree(plain->contentFolder)) EXPECT_EQ(name.find("hidden"), std::string::npos);
}

TEST(Pack, SecuritySubstringMatchingOnlyTheHashIsAnError) {
    Tree t;
    WriteSmallTree(t);
    auto o = Options(t.Root(), t.Out());
    o.security = "nothing-matches";
    std::ostringstream progress;
    auto plain = Pack(o, progress);
    ASSERT_TRUE(plain.Ok()) << plain.Error();
    // The prefix "game/ui_" is 8 characters long, so the hash is taken from position 8 of the
    // stored name. It stays empty if the bundle is not found, which the size check catches.
    std::string hash;
    for (const auto& b : plain->bundles)
        if (b.logical == "game/ui.pack") hash = b.stored.substr(std::string("game/ui_").size(), 8);
    ASSERT_EQ(hash.size(), 8u);
    // Enciphering would change the hash and so the decision: no stored form agrees with itself.
    o.security = hash;
    // The sources have not changed since the first run, so the plain bundle gets the same hash
    // again and the substring matches it.
    auto r = Pack(o, progress);
    ASSERT_FALSE(r.Ok());
    EXPECT_EQ(r.Error(), "bundle 'game/ui.pack' matches SecurityAssetBundles only through its content hash; use a "
                         "security substring that names the bundle");
}

TEST(Pack, RebuildReplacesTheWholeContentFolderAndCopiesRawFiles) {
    Tree t;
    WriteSmallTree(t);
    t.Write("Assets/Game/Video/intro.bin", "raw bytes kept as they are");
    // Files under a listed folder are copied instead of bundled. They keep their path below
    // Assets, so Assets/Game/Video/intro.bin arrives as Game/Video/intro.bin.
    t.Write("rules.json", R"({"DirectlyCopyPaths": ["Assets/Game/Video"]})");
    auto o = Options(t.Root(), t.Out());
    o.security = "nothing-matches";
    o.rules = t.Root() / "rules.json";
    std::ostringstream progress;
    auto first = Pack(o, progress);
    ASSERT_TRUE(first.Ok()) << first.Error();
    // New text gives the ui bundle a new hash and so a new stored name. A file left from the first
    // build would then stand beside it instead of being overwritten.
    t.Write("Assets/Game/UI/a.txt", "changed");
    o.version = "1.0.1";
    auto second = Pack(o, progress);
    ASSERT_TRUE(second.Ok()) << second.Error();
    const auto files = ReadTree(t.Out() / "windows");
    // The old ui bundle is gone with the old build; the copied file is listed by its field-2 hash.
    for (const auto& b : first->bundles) {
        if (b.logical == "game/ui.pack") {
            EXPECT_FALSE(files.contains(b.stored));
        }
    }
    EXPECT_EQ(ReadText(t.Out() / "windows" / "Game/Video/intro.bin"), "raw bytes kept as they are");
    const std::string version = ReadText(t.Out() / "windows" / "version.txt");
    const Bytes raw = ReadAll(t.Out() / "windows" / "Game/Video/intro.bin");
    // The newlines at both ends make this match a whole line. One always comes before it, because
    // the version number takes the first line. The size 26 is the length of the text written
    // above.
    EXPECT_NE(version.find("\nGame/Video/intro.bin|" + KeloPack::ContentHash(raw) + "|26\n"), std::string::npos) << version;
    EXPECT_TRUE(version.starts_with("1.0.1\n"));
    for (const auto& e : fs::directory_iterator(t.Out())) EXPECT_EQ(e.path().filename(), "windows");  // no leftovers
}

TEST(Pack, CommandLineReportsProgressAndErrors) {
    Tree t;
    WriteSmallTree(t);
    auto ok = RunTool({"--source", t.Root().string(), "--out", t.Out().string(), "--version", "2.0.0",
                       "--security=", "--target", "android"});
    EXPECT_EQ(ok.exitCode, 0) << ok.output;
    EXPECT_NE(ok.output.find("[kelo-pack] bundle 1/"), std::string::npos) << ok.output;
    EXPECT_NE(ok.output.find(", enciphered -> "), std::string::npos) << ok.output;
    // The target names both the output folder and the start of the manifest's file name, which is
    // the first entry after the version number.
    EXPECT_TRUE(ReadText(t.Out() / "android" / "version.txt").starts_with("2.0.0\nandroid_"));
    // RunTool joins standard error to standard output, so this covers both streams.
    EXPECT_EQ(ok.output.find(KELO_TEST_KEY), std::string::npos);  // the key is never printed

    auto bad = RunTool({"--source", (t.Root() / "nope").string(), "--out", t.Out().string(), "--version", "1.0.0"});
    EXPECT_EQ(bad.exitCode, 1);
    // The whole output is compared, so a failed run may print no progress line before its error.
    EXPECT_EQ(bad.output, "kelo-pack: error: source folder '" + (t.Root() / "nope").string() + "' does not exist\n");

    auto missing = RunTool({"--out", t.Out().string()});
    // Only a non-zero code is required for a bad command line, while a failed pack must give
    // exactly 1.
    EXPECT_NE(missing.exitCode, 0);
    EXPECT_NE(missing.output.find("--source"), std::string::npos) << missing.output;
}

}  // namespace
}  // namespace KeloPackTest
