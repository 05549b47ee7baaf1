// Comparing version lists, the cached-file set, reading both version files at boot, and saving
// and loading version files and "lang.txt" in a real folder.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <string>

#include "platform/engine/Application.h"
#include "platform/engine/Component.h"
#include "platform/engine/GameObject.h"
#include "tests/support/EngineFixture.h"
#include "tests/support/HttpTestServer.h"
#include "tests/support/LogCapture.h"
#include "update/model/ResourceBase.h"
#include "update/model/VersionFile.h"

namespace Kelo {
namespace {

namespace fs = std::filesystem;

// Reaches the comparison state the derived updaters use.
struct Probe : ResourceBase {
    using ResourceBase::_appFileDict;
    using ResourceBase::_appVersion;
    using ResourceBase::_appVersionAssets;
    using ResourceBase::_diffLangFiles;
    using ResourceBase::_remoteFileNames;
    using ResourceBase::_savedVersion;
    using ResourceBase::_saveVersionAssets;
    using ResourceBase::_useLocalAssets;
};

// ReadVersionAssets is a routine and needs a component to run it; this empty behaviour is that
// component.
struct Host final : Engine::Behaviour {};

// Keeps the list order, so comparing the result checks the order of entries too. Name is the path
// without its hash part: "game/ui_a1.pack" has the name "game/ui.pack".
std::vector<std::string> Names(const std::vector<ResourceInfoPtr>& entries) {
    std::vector<std::string> out;
    for (const auto& e : entries) out.push_back(e->Name);
    return out;
}

// Binary mode keeps "\n" and "\r\n" on disk exactly as given, which the line-end tests rely on.
// The stream is a temporary, so the file is flushed and closed before the function returns.
void WriteFile(const fs::path& path, std::string_view text) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << text;
}

// Returns the raw bytes with line ends untouched; a file that can't be opened reads as an empty
// string.
std::string ReadFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// The first line is the version and each further line is path|hash|number. These are six entries
// under five names, and no blank line.
const char* kBase =
    "1.0.0\n"
    "windows_m1.pack|m1|10\n"
    "game/ui_a1.pack|a1|100\n"
    "game/core_c1.pack|c1|200\n"
    "game/ui_a9.pack|a9|100\n"  // a second entry of the same name: the first one is the base
    "video/intro.mp4|v1|300\n"
    "game/res/l10n/en_e1.pack|e1|50\n";

// Seven entries after the version, plus a blank line that must not count as one. The final "\n"
// also leaves an empty last line when the text is split, so lines holds ten items.
const char* kRemote =
    "1.1.0\n"
    "windows_m2.pack|m2|11\n"
    "\n"
    "game/ui_a1.pack|a1|100\n"          // unchanged
    "game/core_c2.pack|c2|210\n"        // changed hash
    "video/intro.mp4|v2|301\n"          // changed field 2
    "game/new_n1.pack|n1|5\n"           // absent from the base
    "game/res/l10n/en_e2.pack|e2|51\n"  // a changed language file
    "game/res/l10n/common_k1.pack|k1|9\n";

// The result follows the remote order. Of the seven remote entries only game/ui.pack equals its
// base entry, so six are left to fetch. It matches because the base keeps a1; had the later a9
// replaced it, ui.pack would be fetched as well.
TEST(ResourceBase, DiffFetchesNewAndChangedEntries) {
    Probe b;
    auto diff = b.GetDiffFileList(VersionFile::FromText("remote", kRemote), VersionFile::FromText("base", kBase), false);
    EXPECT_EQ(Names(diff), (std::vector<std::string>{"windows.pack", "game/core.pack", "video/intro.mp4",
                                                     "game/new.pack", "game/res/l10n/en.pack",
                                                     "game/res/l10n/common.pack"}));
    // A changed entry carries the base entry it replaces, here core with hash c1, while
    // game/new.pack at index 3 has no counterpart and so no OldFile.
    ASSERT_TRUE(diff[1]->OldFile);
    EXPECT_EQ(diff[1]->OldFile->Hash, "c1");
    EXPECT_TRUE(diff[1]->HasDifferentOldFile());
    EXPECT_FALSE(diff[3]->OldFile);
    EXPECT_EQ(b._appFileDict.at("game/ui.pack")->Hash, "a1");  // first entry per name wins
    EXPECT_EQ(b._remoteFileNames.size(), 7u);                  // every remote entry, the version line never
    EXPECT_TRUE(b._diffLangFiles.empty());

    // Reports on the comparison just made, so it has to come after GetDiffFileList. The unchanged
    // game/ui.pack is not in the set.
    auto cached = b.GetCachedFiles();
    ASSERT_TRUE(cached);
    EXPECT_EQ(*cached, (std::set<std::string>{"windows.pack", "game/core.pack", "video/intro.mp4", "game/new.pack",
                                              "game/res/l10n/en.pack", "game/res/l10n/common.pack"}));
}

// The last argument turns the filtering on. The changed en.pack moves from the result to
// _diffLangFiles, while common.pack stays in the result although it lies in the same l10n folder.
TEST(ResourceBase, LanguageFilteringSetsLanguageEntriesAside) {
    Probe b;
    auto diff = b.GetDiffFileList(VersionFile::FromText("remote", kRemote), VersionFile::FromText("base", kBase), true);
    EXPECT_EQ(Names(diff), (std::vector<std::string>{"windows.pack", "game/core.pack", "video/intro.mp4",
                                                     "game/new.pack", "game/res/l10n/common.pack"}));
    EXPECT_EQ(Names(b._diffLangFiles), std::vector<std::string>{"game/res/l10n/en.pack"});
    // One fewer than the seven without filtering: the entry set aside is not counted among the
    // remote names either.
    EXPECT_EQ(b._remoteFileNames.size(), 6u);
    EXPECT_FALSE(b.GetCachedFiles()->contains("game/res/l10n/en.pack"));

    // Each comparison starts a new set-aside list.
    b.GetDiffFileList(VersionFile::FromText("remote", "1.2.0\nx_1.pack|1|1\n"), VersionFile::FromText("base", ""), true);
    EXPECT_TRUE(b._diffLangFiles.empty());
}

// The remote list is the base plus one entry whose path climbs out of its folder. That entry is
// dropped with an error while the text is read, so the comparison sees two equal lists.
TEST(ResourceBase, EqualListsFetchNothingAndUnsafeEntriesNeverEnter) {
    KeloTest::LogCapture log;
    Probe b;
    const std::string base = "1.0.0\nwindows_m1.pack|m1|10\ngame/ui_a1.pack|a1|100\nvideo/intro.mp4|v1|300\n";
    const std::string remote = base + "../../etc/cron_1.pack|1|1\n";
    auto diff = b.GetDiffFileList(VersionFile::FromText("remote", remote), VersionFile::FromText("base", base), false);
    EXPECT_TRUE(diff.empty());
    // An empty set, not nullopt: the comparison counted and found nothing. The nullopt result
    // belongs to the case where packaged content is used instead.
    EXPECT_EQ(b.GetCachedFiles(), std::set<std::string>{});
    EXPECT_EQ(log.Errors(), std::vector<std::string>{"[VersionFile] remote:5: unsafe path '../../etc/cron_1.pack': "
                                                     "climbs out of its folder: ../../etc/cron_1.pack|1|1"});
}

TEST(ResourceBase, PackagedContentNewerIgnoresTheCache) {
    Probe b;
    // Set by hand here; in a normal boot ReadVersionAssets decides it from the two versions. The
    // lists below do differ, so the nullopt comes from this flag and not from an empty comparison.
    b._useLocalAssets = true;
    b.GetDiffFileList(VersionFile::FromText("saved", kRemote), VersionFile::FromText("app", kBase), false);
    EXPECT_EQ(b.GetCachedFiles(), std::nullopt);
}

// Gives each test two real folders: package, which serves as the streaming assets, and persistent
// from the base fixture, where the saved file goes. Platform and path are set before any Probe
// reads, since both decide where the packaged file is looked for.
class VersionFiles : public KeloTest::EngineTest {
protected:
    void SetUp() override {
        EngineTest::SetUp();
        package = std::make_unique<KeloTest::TempDir>();
        // On this platform the packaged file is read from the "windows" subfolder, the one
        // PackagedVersion names.
        Engine::Application::SetPlatform(Engine::RuntimePlatform::LinuxPlayer);
        Engine::Application::SetStreamingAssetsPath(package->str());
    }
    // Runs ReadVersionAssets to its end on a host component.
    void Read(Probe& b) {
        auto& go = Engine::GameObject::Create("Host");
        auto& host = go.AddComponent<Host>();
        bool done = false;
        host.StartRoutine(RunRead(b, done));
        // The routine holds references to b and done, so it must finish before this function
        // returns. A failed ASSERT leaves only Read, not the calling test.
        ASSERT_TRUE(Until([&] { return done; }, 10));
    }
    // Wraps the read so that its end can be seen from outside: done turns true only after the
    // awaited routine has completed. Both parameters are references and must outlive the routine.
    static Engine::Routine RunRead(Probe& b, bool& done) {
        co_await b.ReadVersionAssets();
        done = true;
    }
    fs::path PackagedVersion() const { return package->path() / "windows" / "version.txt"; }
    fs::path SavedVersion() const { return persistent->path() / "version.txt"; }

    std::unique_ptr<KeloTest::TempDir> package;
};

TEST_F(VersionFiles, FreshInstallReadsThePackagedFileOnly) {
    WriteFile(PackagedVersion(), kBase);
    KeloTest::LogCapture log;
    Probe b;
    Read(b);
    ASSERT_TRUE(b._appVersionAssets);
    EXPECT_FALSE(b._saveVersionAssets);
    // The version and six entries. Reading from a file adds no empty item for the final line end,
    // unlike the downloaded text in the Android test.
    EXPECT_EQ(b._appVersionAssets->lines.size(), 7u);
    // Without a saved file the old version is the packaged one.
    EXPECT_EQ(b.GetOldResVersion(), "1.0.0");
    EXPECT_FALSE(b._useLocalAssets);
    EXPECT_EQ(log.Texts(), std::vector<std::string>{"[ResourceBase] ReadVersionAssets, app:1.0.0"});
}

TEST_F(VersionFiles, SavedFileWinsAndOlderSavedContentIsIgnored) {
    struct Case {
        const char* saved;
        bool useLocal;
    };
    // Packaged content is 1.0.0 throughout. Only a strictly older saved version, 0.9.9, switches
    // to local assets; an equal one does not.
    const Case cases[] = {{"1.1.0\n", false}, {"1.0.0\n", false}, {"0.9.9\n", true}};
    WriteFile(PackagedVersion(), kBase);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.saved);
        WriteFile(SavedVersion(), std::string(c.saved) + "windows_m2.pack|m2|11\n");
        KeloTest::LogCapture log;
        // A new Probe for each case, because one that has already read its files would not read
        // them again.
        Probe b;
        Read(b);
        ASSERT_TRUE(b._saveVersionAssets);
        // The saved version is reported even when it is the older one, so for 0.9.9 only
        // _useLocalAssets tells that the packaged content is newer.
        EXPECT_EQ(b.GetOldResVersion(), b._savedVersion->Version());
        EXPECT_EQ(b._useLocalAssets, c.useLocal);
        EXPECT_EQ(log.Texts(), (std::vector<std::string>{"[ResourceBase] ReadVersionAssets, app:1.0.0",
                                                         "[ResourceBase] ReadVersionAssets, save:" +
                                                             b._savedVersion->Version()}));
    }
}

TEST_F(VersionFiles, SecondReadFinishesAtOnce) {
    WriteFile(PackagedVersion(), kBase);
    WriteFile(SavedVersion(), kRemote);
    Probe b;
    Read(b);
    // With the packaged file gone, a repeated read would log an error, so the empty log below
    // proves that none took place.
    fs::remove(PackagedVersion());
    KeloTest::LogCapture log;
    bool done = false;
    auto& host = Engine::GameObject::Create("Host2").AddComponent<Host>();
    host.StartRoutine(RunRead(b, done));
    EXPECT_TRUE(done);  // no frame needed, nothing read again
    EXPECT_TRUE(log.Texts().empty());
}

// A missing packaged file doesn't stop the routine: Read still sees it finish, the list stays null
// and the full path is logged.
TEST_F(VersionFiles, MissingPackagedFileIsReported) {
    KeloTest::LogCapture log;
    Probe b;
    Read(b);
    EXPECT_FALSE(b._appVersionAssets);
    EXPECT_EQ(log.Errors(), std::vector<std::string>{"[ResourceBase] Packaged version.txt is missing : " +
                                                     PackagedVersion().string()});
}

TEST_F(VersionFiles, AndroidReadsThePackagedFileThroughAWebRequest) {
    KeloTest::HttpTestServer server;
    WriteFile(package->path() / "android" / "version.txt", kBase);
    server.ServeFolder("/pkg", package->path());
    Engine::Application::SetPlatform(Engine::RuntimePlatform::Android);
    // Here the streaming assets path is a URL, replacing the folder from SetUp, and the file is
    // looked for under "android".
    Engine::Application::SetStreamingAssetsPath(server.Url("/pkg"));
    Probe b;
    auto& go = Engine::GameObject::Create("Host");
    auto& host = go.AddComponent<Host>();
    bool done = false;
    host.StartRoutine(RunRead(b, done));
    // The answer comes from a real HTTP server, so the wait goes through UntilReal.
    ASSERT_TRUE(UntilReal([&] { return done; }));
    ASSERT_TRUE(b._appVersionAssets);
    EXPECT_EQ(b._appVersionAssets->lines.back(), "");  // a downloaded text splits at "\n" only
    EXPECT_EQ(b.GetOldResVersion(), "1.0.0");
}

TEST_F(VersionFiles, SaveAndLoadRoundTrip) {
    const auto remote = VersionFile::FromText("remote", kRemote);
    Probe b;
    const std::string path = SavedVersion().string();
    // Writes all ten lines, each followed by "\n". The empty tenth line therefore adds one "\n" to
    // the original text, and loading gives the same ten lines back.
    b.SaveVersion(path, remote.lines);
    EXPECT_EQ(ReadFile(path), std::string(kRemote) + "\n");  // every line, the empty last one too, ends in a line end
    auto loaded = VersionFile::Load(path);
    ASSERT_TRUE(loaded.Ok()) << loaded.Error();
    ASSERT_TRUE(*loaded);
    EXPECT_EQ((*loaded)->lines, remote.lines);
    EXPECT_EQ(Names((*loaded)->Entries()), Names(remote.Entries()));
    // No temporary file may stay beside the saved one.
    EXPECT_FALSE(fs::exists(path + ".tmp"));

    // Replacing keeps no trace of the longer old file.
    b.SaveVersion(path, {"2.0.0", "windows_m3.pack|m3|1"});
    EXPECT_EQ(ReadFile(path), "2.0.0\nwindows_m3.pack|m3|1\n");
}

// Both platforms must end up with the same two lines although the old file had three; only the
// "save all" message differs.
TEST_F(VersionFiles, SaveOnAndroidReplacesTheOldFileAndSaysSo) {
    struct Case {
        Engine::RuntimePlatform platform;
        bool logged;
    };
    const Case cases[] = {{Engine::RuntimePlatform::Android, true}, {Engine::RuntimePlatform::LinuxPlayer, false}};
    const std::string path = SavedVersion().string();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.logged);
        Engine::Application::SetPlatform(c.platform);
        WriteFile(path, "1.0.0\nwindows_m1.pack|m1|10\ngame/ui_a1.pack|a1|100\n");
        KeloTest::LogCapture log;
        Probe b;
        b.SaveVersion(path, {"1.1.0", "windows_m2.pack|m2|11"});
        EXPECT_EQ(ReadFile(path), "1.1.0\nwindows_m2.pack|m2|11\n");
        EXPECT_EQ(log.Texts(), c.logged ? std::vector<std::string>{"save all : " + path} : std::vector<std::string>{});
    }
}

// Each "\r\n" is removed as a whole, the blank line keeps its place, and the last line counts
// although nothing ends it.
TEST_F(VersionFiles, LoadReadsFileLinesAndReportsAbsence) {
    WriteFile(SavedVersion(), "1.0.0\r\nwindows_m1.pack|m1|10\r\n\r\ngame/ui_a1.pack|a1|100");
    auto loaded = VersionFile::Load(SavedVersion().string());
    ASSERT_TRUE(loaded.Ok() && *loaded);
    EXPECT_EQ((*loaded)->lines,
              (std::vector<std::string>{"1.0.0", "windows_m1.pack|m1|10", "", "game/ui_a1.pack|a1|100"}));
    auto missing = VersionFile::Load((persistent->path() / "none.txt").string());
    // Absence is not an error: the result is Ok but holds no file. Callers check Ok first and then
    // whether there is a value.
    ASSERT_TRUE(missing.Ok());
    EXPECT_FALSE(*missing);
}

// SaveVersion doesn't create the parent folder. The failure arrives as a std::runtime_error whose
// text names the file; any other exception type would fail the test.
TEST_F(VersionFiles, SaveFailureThrowsWithThePath) {
    Probe b;
    const std::string path = (persistent->path() / "no-such-folder" / "version.txt").string();
    try {
        b.SaveVersion(path, {"1.0.0"});
        FAIL() << "expected a write error";
    } catch (const std::runtime_error& e) {
        EXPECT_NE(std::string(e.what()).find(path), std::string::npos) << e.what();
    }
}

TEST_F(VersionFiles, LangFileAppendsAndRewrites) {
    const std::string path = (persistent->path() / "lang.txt").string();
    LangAssetsFile lang(path);
    // A file that doesn't exist yet reads successfully as no lines, which is the state before the
    // first launch has written one.
    ASSERT_TRUE(lang.Read());
    EXPECT_TRUE(lang.Lines().empty());
    lang.Rewrite("1.0.0");
    lang.Append("game/res/l10n/en_e1.pack|e1|50");
    lang.Append("game/res/l10n/ja_j1.pack|j1|52");
    EXPECT_EQ(ReadFile(path), "1.0.0\ngame/res/l10n/en_e1.pack|e1|50\ngame/res/l10n/ja_j1.pack|j1|52\n");
    // A second object on the same path sees only what is on disk, so equal lines prove that
    // Rewrite and Append write through at once and keep memory in step.
    LangAssetsFile again(path);
    ASSERT_TRUE(again.Read());
    EXPECT_EQ(again.Lines(), lang.Lines());
    again.Rewrite("1.1.0");
    EXPECT_EQ(again.Lines(), std::vector<std::string>{"1.1.0"});
    EXPECT_EQ(ReadFile(path), "1.1.0\n");
}

// The text may or may not end in "\n", and both forms must give the same file. A missing line end
// would glue the next append on, as in "1.0.0game/res/...", and a doubled one would add an empty
// line.
TEST_F(VersionFiles, LangFileRewriteEndsEveryLineOnceAndKeepsItsLines) {
    struct Case {
        const char* text;
        const char* file;
        std::vector<std::string> lines;
    };
    const Case cases[] = {
        // first launch: the packaged version alone, so the next append starts a line of its own
        {"1.0.0", "1.0.0\n", {"1.0.0"}},
        // after a complete update: the version and the entries, each line already ended
        {"1.2.0\ngame/res/l10n/en_e2.pack|e2|51\n", "1.2.0\ngame/res/l10n/en_e2.pack|e2|51\n",
         {"1.2.0", "game/res/l10n/en_e2.pack|e2|51"}},
        {"1.2.0\ngame/res/l10n/en_e2.pack|e2|51", "1.2.0\ngame/res/l10n/en_e2.pack|e2|51\n",
         {"1.2.0", "game/res/l10n/en_e2.pack|e2|51"}},
    };
    // All cases share this path, so each Rewrite also has to clear the line appended by the case
    // before it.
    const std::string path = (persistent->path() / "lang.txt").string();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        LangAssetsFile lang(path);
        lang.Rewrite(c.text);
        EXPECT_EQ(ReadFile(path), c.file);
        EXPECT_EQ(lang.Lines(), c.lines);
        lang.Append("game/res/l10n/ja_j1.pack|j1|52");
        LangAssetsFile again(path);
        ASSERT_TRUE(again.Read());
        // Reading back after the append shows that the new entry became a line of its own and the
        // earlier lines stayed whole.
        EXPECT_EQ(again.Lines(), lang.Lines());
        EXPECT_EQ(again.Lines().back(), "game/res/l10n/ja_j1.pack|j1|52");
    }
}

}  // namespace
}  // namespace Kelo
