// The check: forced application and resource updates, which list is the base, the remote list
// held to the saved list's line checks, and the hand-over of language files.
#include "tests/updater/UpdaterTestSupport.h"

namespace UpdaterTest {
namespace {

// These tests run the update check against a local server. Each one sets up a packaged list and a
// login answer, and mostly a remote list too, then calls Make() and runs CheckUpdate(). The
// outcome is read from errors, successes, the updater's getters, the server's request counts and
// the log. Tests that hand over language files or start a download do so after the check, because
// they build on what it stored.
class CheckTest : public UpdaterFixture {};

struct ForceCase {
    const char* app;
    const char* baseVersion;
    const char* forceRes;
    bool forceUpdate;
    bool forceResUpdate;
};
// An application older than apkBaseVersion is forced to update; one older than apkResForceUpdate
// is forced to update its resources. Equal versions force nothing, nor does an empty one. The
// packaged list stays at 1.0.0, so row two, with 1.2.0 against 1.2.0, shows that the resource rule
// goes by the application version. 1.10.0 against 1.9.9 needs numeric order.
constexpr ForceCase kForceCases[] = {
    {"1.2.0", "1.3.0", "", true, false},
    {"1.2.0", "1.2.0", "1.2.0", false, false},
    {"1.2.0", "1.1.9", "1.2.1", false, true},
    {"1.10.0", "1.9.9", "1.9.10", false, false},
    {"1.2.0", "", "", false, false},
};

TEST_F(CheckTest, ForcedApplicationAndResourceUpdates) {
    Package(MakeVersion("1.0.0", {}));
    Publish(MakeVersion("1.0.1", {{"game/ui.pack", "ui 1"}}));
    for (const auto& c : kForceCases) {
        SCOPED_TRACE(std::string(c.app) + " base " + c.baseVersion + " force " + c.forceRes);
        Engine::Application::SetVersion(c.app);
        // The second argument is spliced into the login object, so it has to start with a comma
        // and leave the object open.
        ServeLogin(LoginJson("1.0.1", std::string(R"(, "apkBaseVersion": ")") + c.baseVersion +
                                          R"(", "apkResForceUpdate": ")" + c.forceRes + "\""));
        // Clearing the requests makes the count at the end of the loop cover this row alone.
        server.ClearRequests();
        Make();
        ASSERT_TRUE(Run(updater->CheckUpdate()));
        EXPECT_TRUE(errors.empty());
        // A forced update is a normal outcome of the check: it reports success and no error, and
        // the caller has to ask IsForceUpdate().
        EXPECT_EQ(successes, 1);
        EXPECT_EQ(updater->IsForceUpdate(), c.forceUpdate);
        EXPECT_EQ(updater->IsForceResUpdate(), c.forceResUpdate);
        // a forced application update reads nothing else
        EXPECT_EQ(server.RequestCount("/cdn/windows/version_1.0.1.txt"), c.forceUpdate ? 0u : 1u);
    }
}

TEST_F(CheckTest, ForceUpdateOpensTheStoreAddress) {
    Make();
    ServeLogin(LoginJson("1.0.0"));
    Package(MakeVersion("1.0.0", {}));
    // The store address comes from the login answer, so that answer must be fetched before the
    // forced update starts.
    ASSERT_TRUE(Run(updater->FetchLoginInfo()));
    ASSERT_TRUE(Run(updater->StartForceUpdate()));
    EXPECT_EQ(Engine::Application::OpenedUrls(), (std::vector<std::string>{"http://127.0.0.1/store"}));
}

TEST_F(CheckTest, DifferenceAgainstTheRightBase) {
    const auto packaged = MakeVersion("1.0.0", {{"game/ui.pack", "ui 1"}, {"game/core.pack", "core 1"}});
    const auto remote = MakeVersion("1.1.0", {{"game/ui.pack", "ui 2"}, {"game/core.pack", "core 1"}});
    Package(packaged);
    Publish(remote);
    ServeLogin(LoginJson("1.1.0"));
    Make();
    ASSERT_TRUE(Run(updater->CheckUpdate()));
    ASSERT_TRUE(errors.empty());
    ASSERT_EQ(updater->DiffFiles().size(), 2u);  // the manifest and the changed bundle
    EXPECT_EQ(updater->DiffFiles()[1]->Name, "game/ui.pack");
    // The expected total is summed from the published files themselves. It covers the manifest and
    // the ui bundle; game/core.pack has the same content in both lists and must add nothing.
    int32_t expected = 0;
    for (const auto& f : remote.files)
        if (f.fullName.starts_with("windows_") || f.fullName.starts_with("game/ui_")) expected += static_cast<int32_t>(f.bytes.size());
    EXPECT_EQ(updater->TotalSize(), expected);
    EXPECT_EQ(updater->GetOldResVersion(), "1.0.0");
    EXPECT_EQ(updater->GetNewResVersion(), "1.1.0");
    EXPECT_EQ(updater->CdnUrl(), server.Url("/cdn/windows/"));
    // The log text has a full-width comma after LangLen, and the match is exact, so an ordinary
    // comma typed here would fail.
    EXPECT_TRUE(log.Contains("[ResourceUpdater] diffFile:2; LangLen:0， hasLang:False, totalSize:" +
                             std::to_string(updater->TotalSize())));
}

TEST_F(CheckTest, SavedListOlderThanTheApplicationIsNotTheBase) {
    Engine::Application::SetVersion("1.2.0");
    const auto packaged = MakeVersion("1.2.0", {{"game/ui.pack", "ui 2"}});
    Package(packaged);
    // downloaded for an older application: it names the same ui as the new remote list
    Saved(MakeVersion("1.1.0", {{"game/ui.pack", "ui 3"}}));
    Publish(MakeVersion("1.2.1", {{"game/ui.pack", "ui 3"}}));
    ServeLogin(LoginJson("1.2.1"));
    Make();
    ASSERT_TRUE(Run(updater->CheckUpdate()));
    ASSERT_TRUE(errors.empty());
    // against the packaged list, ui changed; against the saved one it would not have
    ASSERT_EQ(updater->DiffFiles().size(), 2u);
    EXPECT_EQ(updater->DiffFiles()[1]->Name, "game/ui.pack");
}

// The packaged 2.0.0 is ahead of the remote 1.5.0. The check succeeds, but its total is 0 so that
// older remote files do not replace newer packaged ones.
TEST_F(CheckTest, FreshInstallNewerThanTheServerFetchesNothing) {
    Engine::Application::SetVersion("2.0.0");
    Package(MakeVersion("2.0.0", {{"game/ui.pack", "ui 1"}}));
    Publish(MakeVersion("1.5.0", {{"game/ui.pack", "ui 0"}}));
    ServeLogin(LoginJson("1.5.0"));
    Make();
    ASSERT_TRUE(Run(updater->CheckUpdate()));
    EXPECT_EQ(successes, 1);
    EXPECT_FALSE(updater->DiffFiles().empty());  // the comparison lists files ...
    EXPECT_EQ(updater->TotalSize(), 0);          // ... and nothing is fetched
    EXPECT_TRUE(log.Contains("[ResourceUpdater] The APP version is higher than the remote patcher version, app 2.0.0, patcher 1.5.0"));
}

// A remote list with one bad line: the check fails with the file and line, and nothing downloads.
struct BadList {
    const char* name;
    std::string line;
    int lineNumber;
    // Only part of the message is matched, so its other words may change.
    const char* why;
};

TEST_F(CheckTest, RemoteListIsHeldToTheLineChecks) {
    Package(MakeVersion("1.0.0", {}));
    ServeLogin(LoginJson("1.1.0"));
    const std::string good = MakeFile("game/a.pack", "a").Line();
    // A real 32-digit hash keeps the hash check satisfied, so a case fails for the reason it names
    // and not for its hash.
    const std::string hash = Sha32("x");
    // Beyond the checks on a single entry, the updater also refuses repeated paths, its own file
    // names, temporary endings and hidden names. Some rules reach into the path: "1/x.bytes" is
    // refused for its folder, and "game/.git/config" for a hidden folder in the middle. Unlike
    // VersionFile::Entries(), which leaves a bad line out and goes on, one bad line here fails the
    // whole check.
    const BadList cases[] = {
        {"path escapes", "../../etc/passwd|" + hash + "|1", 3, "climbs out of its folder"},
        {"absolute path", "/tmp/x|" + hash + "|1", 3, "absolute"},
        {"too few fields", "game/x.bytes|" + hash, 3, "needs 3"},
        {"size not a number", "game/x.bytes|" + hash + "|ten", 3, "is not a byte count"},
        {"hash not a content hash", "game/x.bytes|abc|1", 3, "is not 32 lower-case hex digits"},
        {"pack without hash", "game/x.pack|" + hash + "|1", 3, "has no \"_<hash>\""},
        {"same path twice", good, 3, "a second time"},
        {"the list itself", "version.txt|" + hash + "|1", 3, "one of the updater's own files"},
        {"the language list", "lang.txt|" + hash + "|1", 3, "one of the updater's own files"},
        {"the advance marker", "1/x.bytes|" + hash + "|1", 3, "one of the updater's own files"},
        {"a temporary name", "game/a.bytes.part|" + hash + "|1", 3, "ends like a temporary file"},
        {"a hidden name", ".device-id|" + hash + "|1", 3, "has a hidden name"},
        {"a hidden folder", "game/.git/config|" + hash + "|1", 3, "has a hidden name"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        WriteText(cdn->path() / "windows" / "version_1.1.0.txt", "1.1.0\n" + good + "\n" + c.line + "\n");
        server.ClearRequests();
        Make();
        ASSERT_TRUE(Run(updater->CheckUpdate()));
        ASSERT_EQ(errors.size(), 1u);
        const std::string where = server.Url("/cdn/windows/version_1.1.0.txt") + ":" + std::to_string(c.lineNumber) + ": ";
        // Searching backwards from position 0 can match only at the start, so the message must
        // begin with the list's address and line number.
        EXPECT_EQ(errors[0].rfind(where, 0), 0u) << errors[0];
        EXPECT_NE(errors[0].find(c.why), std::string::npos) << errors[0];
        EXPECT_EQ(successes, 0);
        EXPECT_TRUE(updater->DiffFiles().empty());
        ASSERT_TRUE(Run(updater->StartUpdate()));  // even when asked, nothing is fetched
        EXPECT_EQ(server.Requests().size(), 2u);   // login and the list
    }
    // A malformed first line fails the check as well, even though the entry after it is good.
    WriteText(cdn->path() / "windows" / "version_1.1.0.txt", "one.two\n" + good + "\n");
    Make();
    ASSERT_TRUE(Run(updater->CheckUpdate()));
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_NE(errors[0].find("version_1.1.0.txt:1: malformed version 'one.two'"), std::string::npos) << errors[0];
}

TEST_F(CheckTest, VersionFileFailuresAreReported) {
    Package(MakeVersion("1.0.0", {}));
    ServeLogin(LoginJson("1.1.0"));
    Make();
    // The login answer names 1.1.0 but no such list exists on the server, so the login succeeds
    // and the request for the list fails.
    ASSERT_TRUE(Run(updater->CheckUpdate()));  // nothing published: 404
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_NE(errors[0].find("404"), std::string::npos) << errors[0];
    EXPECT_TRUE(log.Contains("[ResourceUpdater] Get version file failed : " + errors[0]));
    EXPECT_TRUE(log.Contains("[ResourceUpdater] VersionUrl:" + server.Url("/cdn/windows/version_1.1.0.txt")));
}

// A changed language file is kept out of DiffFiles() and handed to the language updater instead.
// Both bundles change here, so the two lists can be told apart: ui goes to the first and en to the
// second.
TEST_F(CheckTest, LanguageFilesGoToTheLanguageUpdater) {
    const auto packaged = MakeVersion("1.0.0", {{"game/res/l10n/en.pack", "en 1"}, {"game/ui.pack", "ui 1"}});
    const auto remote = MakeVersion("1.1.0", {{"game/res/l10n/en.pack", "en 2"}, {"game/ui.pack", "ui 2"}});
    Package(packaged);
    Publish(remote);
    ServeLogin(LoginJson("1.1.0"));
    std::vector<Kelo::LanguageHandOver> handed;
    // The hook is a static member, so it is set on the class and not on one updater. It stores
    // what it receives and returns an empty routine, leaving no further work to run.
    Kelo::ResourceUpdater::LanguageUpdaterInit = [&](Kelo::LanguageHandOver h) -> Engine::Routine {
        handed.push_back(std::move(h));
        return {};
    };
    Make();
    ASSERT_TRUE(Run(updater->CheckUpdate()));
    ASSERT_TRUE(errors.empty());
    ASSERT_EQ(updater->DiffFiles().size(), 2u);
    EXPECT_EQ(updater->DiffFiles()[1]->Name, "game/ui.pack");
    // The hand-over passes on what the check found, so it has to run after CheckUpdate().
    ASSERT_TRUE(Run(updater->InitLanguageUpdater()));
    ASSERT_EQ(handed.size(), 1u);
    EXPECT_EQ(handed[0].cdnUrl, server.Url("/cdn/windows/"));
    ASSERT_EQ(handed[0].diffLangFiles.size(), 1u);
    EXPECT_EQ(handed[0].diffLangFiles[0]->Name, "game/res/l10n/en.pack");
    EXPECT_EQ(handed[0].remoteVersion, std::optional<std::string>("1.1.0"));
    ASSERT_TRUE(handed[0].apkFiles);
    // apkFiles is the packaged list, so its first line is the old version, while remoteVersion
    // carries the new one.
    EXPECT_EQ(handed[0].apkFiles->lines.front(), "1.0.0");
    EXPECT_TRUE(handed[0].appFileDict.contains("game/ui.pack"));
    EXPECT_TRUE(log.Contains("[ResourceUpdater] diffFile:2; LangLen:1， hasLang:True, totalSize:" +
                             std::to_string(updater->TotalSize())));
}

TEST_F(CheckTest, LanguageHandOverAfterAForcedUpdateHasNoRemoteList) {
    Package(MakeVersion("1.0.0", {}));
    // A base version of 9.0.0 forces an application update, and the check then ends before it
    // reads the remote list. The language updater is still called, but with remoteVersion empty,
    // so a receiver must test it before use.
    ServeLogin(LoginJson("1.1.0", R"(, "apkBaseVersion": "9.0.0")"));
    std::vector<Kelo::LanguageHandOver> handed;
    Kelo::ResourceUpdater::LanguageUpdaterInit = [&](Kelo::LanguageHandOver h) -> Engine::Routine {
        handed.push_back(std::move(h));
        return {};
    };
    Make();
    ASSERT_TRUE(Run(updater->CheckUpdate()));
    EXPECT_TRUE(updater->IsForceUpdate());
    ASSERT_TRUE(Run(updater->InitLanguageUpdater()));
    ASSERT_EQ(handed.size(), 1u);
    EXPECT_FALSE(handed[0].remoteVersion);
}

}  // namespace
}  // namespace UpdaterTest

namespace UpdaterTest {
namespace {

TEST_F(CheckTest, TotalsPastTwoGibibytesDoNotWrap) {
    Package(MakeVersion("1.0.0", {}));
    ServeLogin(LoginJson("1.1.0"));
    const std::string hash = Sha32("big");
    // Each video size fits a signed 32-bit integer, but their sum does not. The list is written by
    // hand because the check takes sizes from its lines, so no such large files need to exist.
    WriteText(cdn->path() / "windows" / "version_1.1.0.txt",
              "1.1.0\n" + MakeFile("windows.pack", "m").Line() + "\nvideo/a.bin|" + hash + "|2000000000\nvideo/b.bin|" + hash +
                  "|2000000000\n");
    Make();
    ASSERT_TRUE(Run(updater->CheckUpdate()));
    ASSERT_TRUE(errors.empty()) << errors[0];
    // The total is 2 * 2000000000 plus 1 byte for the manifest. It exceeds the 32-bit limit of
    // 2147483647, so TotalSize() stops at that limit while TotalSize64() gives the exact number.
    EXPECT_EQ(updater->TotalSize64(), 4000000001LL);
    EXPECT_EQ(updater->TotalSize(), std::numeric_limits<int32_t>::max());  // what callers see keeps its meaning
}

}  // namespace
}  // namespace UpdaterTest
