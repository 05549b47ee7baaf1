// The sequential update: verified files, the commit of "version.txt", what stays and what goes,
// every failure with the old content left in force, pause retries and progress.
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include "resources/ResourceExtract.h"
#include "tests/updater/UpdaterTestSupport.h"
#include "update/ResourceUpdaterFiles.h"

namespace UpdaterTest {
namespace {

class DownloadTest : public UpdaterFixture {
protected:
    // Version 1 saved with its files; version 2 changes ui, adds new, drops old and changes the
    // loose file of a fixed path.
    void SetUp() override {
        UpdaterFixture::SetUp();
        v1 = MakeVersion("1.0.0", {{"game/ui.pack", "ui 1"}, {"game/old.pack", "old"}, {"video/intro.txt", "intro 1"},
                                   {"game/core.pack", "core"}});
        v2 = MakeVersion("1.1.0", {{"game/ui.pack", "ui 2, longer"}, {"game/new.pack", "new"},
                                   {"video/intro.txt", "intro 2"}, {"game/core.pack", "core"}});
        Package(v1);
        Saved(v1);
        Publish(v2);
        ServeLogin(LoginJson("1.1.0"));
    }
    // The persistent folder as version 1 left it.
    void BackToVersion1() {
        for (const auto& f : v2.files) fs::remove(Persistent(f.fullName));
        Saved(v1);
    }
    const File& In(const Version& v, const std::string& prefix) const {
        for (const auto& f : v.files)
            if (f.fullName.rfind(prefix, 0) == 0) return f;
        throw std::runtime_error("no " + prefix);
    }
    // Every entry of the list in force has its file with its bytes.
    void ExpectInForce(const Version& v) {
        EXPECT_EQ(ReadText(Persistent("version.txt")), v.Text());
        for (const auto& f : v.files) EXPECT_EQ(ReadText(Persistent(f.fullName)), f.bytes) << f.fullName;
    }
    void ExpectNoTemporaryFiles() {
        for (const auto& name : ListFiles(Persistent())) {
            EXPECT_FALSE(name.ends_with(".part")) << name;
            EXPECT_FALSE(name.ends_with(".kelo-staged")) << name;
            EXPECT_FALSE(name.ends_with(".tmp")) << name;
            EXPECT_NE(name, "version.txt.staged");
        }
    }

    Version v1, v2;
};

TEST_F(DownloadTest, UpdatesCommitsAndCleansUp) {
    Make();
    ASSERT_TRUE(CheckAndUpdate());
    ASSERT_TRUE(errors.empty()) << errors[0];
    EXPECT_EQ(successes, 2);
    ExpectInForce(v2);
    ExpectNoTemporaryFiles();
    // what only the replaced list named is gone, after the commit
    EXPECT_FALSE(fs::exists(Persistent(In(v1, "game/old_").fullName)));
    EXPECT_FALSE(fs::exists(Persistent(In(v1, "game/ui_").fullName)));
    EXPECT_FALSE(fs::exists(Persistent(In(v1, "windows_").fullName)));
    // the unchanged bundle was not fetched again
    EXPECT_EQ(server.RequestCount(CdnPath(In(v2, "game/core_").fullName)), 0u);
    EXPECT_EQ(server.RequestCount(CdnPath(In(v2, "game/new_").fullName)), 1u);
    EXPECT_TRUE(log.Contains("[ResourceUpdater] cdnPath: " + server.Url(CdnPath(In(v2, "game/new_").fullName)) + "\n" +
                             Persistent(In(v2, "game/new_").fullName).string()));
    EXPECT_FALSE(log.WithPrefix("  Updater Over : ").empty());
}

// A leftover temporary file of a killed run is continued with a Range request, and the whole
// file verified; a server that answers the Range with a 200 and only the rest makes the attempt
// fail, the leftover is dropped and the next attempt asks for the whole file.
TEST_F(DownloadTest, LeftoverOfAKilledRunIsResumedOrStartedOver) {
    const File& f = In(v2, "game/new_");
    ASSERT_GE(f.bytes.size(), 2u);
    const std::string half = std::to_string(f.bytes.size() / 2);
    for (bool rangeAs200 : {false, true}) {
        SCOPED_TRACE(rangeAs200 ? "Range answered 200 with the rest" : "Range answered 206");
        Saved(v1);
        fs::remove(Persistent(f.fullName));
        if (rangeAs200) {
            // the rest of the file under a plain 200, no Content-Range: what a careless server sends
            server.Route(CdnPath(f.fullName), [bytes = f.bytes](const httplib::Request& req, httplib::Response& res) {
                size_t from = 0;
                if (auto range = req.get_header_value("Range"); range.starts_with("bytes="))
                    from = std::min<size_t>(std::stoul(range.substr(6)), bytes.size());
                const_cast<httplib::Request&>(req).ranges.clear();
                res.set_content(bytes.substr(from), "application/octet-stream");
            });
        } else {
            // no status set: cpp-httplib answers the Range itself with a 206
            server.Route(CdnPath(f.fullName), [bytes = f.bytes](const httplib::Request&, httplib::Response& res) {
                res.set_content(bytes, "application/octet-stream");
            });
        }
        server.ClearRequests();
        WriteText(Persistent(f.fullName + ".part"), f.bytes.substr(0, f.bytes.size() / 2));
        Make();
        ASSERT_TRUE(CheckAndUpdate());
        ASSERT_TRUE(errors.empty()) << errors[0];
        std::vector<std::string> ranges;
        for (const auto& r : server.Requests(CdnPath(f.fullName))) ranges.push_back(r.Header("Range"));
        EXPECT_EQ(ranges, rangeAs200 ? (std::vector<std::string>{"bytes=" + half + "-", ""})
                                     : std::vector<std::string>{"bytes=" + half + "-"});
        ExpectInForce(v2);
        ExpectNoTemporaryFiles();
    }
}

TEST_F(DownloadTest, ProgressNeverGoesDownAndEndsAtTheTotal) {
    // a body large enough to arrive in several pieces
    v2 = MakeVersion("1.1.0", {{"game/ui.pack", std::string(300000, 'u')}, {"game/big.pack", std::string(200000, 'b')}});
    Publish(v2);
    Make();
    ASSERT_TRUE(CheckAndUpdate());
    ASSERT_TRUE(errors.empty()) << errors[0];
    ASSERT_FALSE(progress.empty());
    for (size_t i = 0; i < progress.size(); ++i) {
        EXPECT_EQ(progress[i].second, 0);
        if (i > 0) {
            EXPECT_GE(progress[i].first, progress[i - 1].first);
        }
    }
    EXPECT_EQ(progress.back().first, updater->TotalSize());
}

TEST_F(DownloadTest, FilePresentWithRightSizeAndHashIsKeptOtherwiseFetched) {
    const File& fresh = In(v2, "game/new_");
    WriteText(Persistent(fresh.fullName), fresh.bytes);  // left by an interrupted run
    const File& ui = In(v2, "game/ui_");
    std::string corrupt = ui.bytes;
    corrupt[0] ^= 1;                                     // right length, wrong bytes
    WriteText(Persistent(ui.fullName), corrupt);
    Make();
    ASSERT_TRUE(CheckAndUpdate());
    ASSERT_TRUE(errors.empty()) << errors[0];
    EXPECT_EQ(server.RequestCount(CdnPath(fresh.fullName)), 0u);
    EXPECT_EQ(server.RequestCount(CdnPath(ui.fullName)), 1u);
    ExpectInForce(v2);
    ExpectNoTemporaryFiles();
}

// Faults of the content server on one file of version 2.
struct Fault {
    const char* name;
    std::function<KeloTest::HttpTestServer::Handler(KeloTest::HttpTestServer&, const File&)> handler;
    std::function<std::string(const File&)> errorPart;
};

TEST_F(DownloadTest, EveryFaultFailsTheRunAndLeavesTheOldList) {
    const File& ui = In(v2, "game/ui_");
    const Fault faults[] = {
        {"404 with a page", [](auto& s, const File&) { return s.Status(404, "<html>not here</html>"); },
         [](const File&) { return std::string("404"); }},
        {"500 with a page", [](auto& s, const File&) { return s.Status(500, "<html>broken</html>"); },
         [](const File&) { return std::string("500"); }},
        {"wrong bytes of the right length",
         [](auto& s, const File& f) { return s.Text(std::string(f.bytes.size(), 'x')); },
         [](const File& f) {
             return f.fullName + ": expected hash " + Sha32(f.bytes) + ", received " + Sha32(std::string(f.bytes.size(), 'x'));
         }},
        {"short body", [](auto& s, const File& f) { return s.Text(f.bytes.substr(0, 3)); },
         [](const File& f) { return f.fullName + ": received 3 bytes, its entry names " + std::to_string(f.bytes.size()); }},
        {"longer body", [](auto& s, const File& f) { return s.Text(f.bytes + std::string(100000, 'z')); },
         [](const File& f) { return f.fullName + ": the body is longer than its entry's " + std::to_string(f.bytes.size()) + " bytes"; }},
        {"endless body",
         [](auto& s, const File&) {
             return s.Trickle(std::string(4 << 20, 'e'), {.chunkSize = 65536, .delay = std::chrono::milliseconds(1), .announceLength = false});
         },
         [](const File& f) { return f.fullName + ": the body is longer than its entry's " + std::to_string(f.bytes.size()) + " bytes"; }},
        {"truncated connection", [](auto& s, const File& f) { return s.StallAfter(f.bytes, 2); },
         [](const File&) { return std::string("ime"); }},  // the request's time-out
    };
    for (const auto& fault : faults) {
        SCOPED_TRACE(fault.name);
        BackToVersion1();
        server.Route(CdnPath(ui.fullName), fault.handler(server, ui));
        server.ClearRequests();
        log.Clear();
        Make();
        if (std::string(fault.name) == "truncated connection") {
            // the request's own time-out ends the stall
            ASSERT_TRUE(Run(updater->CheckUpdate()));
            ASSERT_TRUE(Run(updater->StartUpdate(), 40));
        } else {
            ASSERT_TRUE(CheckAndUpdate());
        }
        ASSERT_EQ(errors.size(), 1u);
        EXPECT_NE(errors[0].find(fault.errorPart(ui)), std::string::npos) << errors[0];
        EXPECT_EQ(successes, 1);  // the check only
        EXPECT_TRUE(log.Contains("[ResourceUpdater] Download file failed : " + ui.fullName + "\n" + errors[0]));
        EXPECT_TRUE(log.Contains("[ResourceUpdater] DoUpdate failed, Update interrupted"));
        ExpectInForce(v1);
        EXPECT_FALSE(fs::exists(Persistent(ui.fullName)));
        ExpectNoTemporaryFiles();
    }
}

TEST_F(DownloadTest, WrongBytesAreRetriedBeforeTheRunFails) {
    const File& ui = In(v2, "game/ui_");
    server.Route(CdnPath(ui.fullName), server.Sequence({server.Text(std::string(ui.bytes.size(), 'x')), server.Text(ui.bytes)}));
    Make();
    ASSERT_TRUE(CheckAndUpdate());
    EXPECT_TRUE(errors.empty());
    EXPECT_EQ(server.RequestCount(CdnPath(ui.fullName)), 2u);
    ExpectInForce(v2);
}

TEST_F(DownloadTest, UnwritableFolderFailsWithPathAndReason) {
    // a file where the folder of new bundles must go
    fs::remove_all(Persistent("game"));
    WriteText(Persistent("game"), "in the way");
    Make();
    ASSERT_TRUE(CheckAndUpdate());
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_NE(errors[0].find("cannot create folder '" + Persistent("game").string() + "'"), std::string::npos) << errors[0];
    EXPECT_TRUE(log.ContainsPart("[ResourceUpdater] Write file failed: game/"));
    EXPECT_EQ(ReadText(Persistent("version.txt")), v1.Text());
}

// The disk refuses the bytes (a file-size limit stands in for a full disk: the same failed write).
TEST_F(DownloadTest, RefusedWritesFailWithPathAndReason) {
    v2 = MakeVersion("1.1.0", {{"game/ui.pack", std::string(300000, 'u')}, {"game/core.pack", "core"}});
    Publish(v2);
    const File& ui = In(v2, "game/ui_");
    Make();
    ASSERT_TRUE(Run(updater->CheckUpdate()));
    rlimit old{};
    ::getrlimit(RLIMIT_FSIZE, &old);
    auto oldHandler = ::signal(SIGXFSZ, SIG_IGN);
    rlimit small = old;
    small.rlim_cur = 64 * 1024;
    ::setrlimit(RLIMIT_FSIZE, &small);
    bool ran = Run(updater->StartUpdate());
    ::setrlimit(RLIMIT_FSIZE, &old);
    ::signal(SIGXFSZ, oldHandler);
    ASSERT_TRUE(ran);
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0], "cannot write '" + Persistent(ui.fullName).string() + ".part': File too large");
    EXPECT_TRUE(log.Contains("[ResourceUpdater] Write file failed: " + ui.fullName + "\n" + errors[0]));
    EXPECT_EQ(ReadText(Persistent("version.txt")), v1.Text());
    for (const auto& f : v1.files) EXPECT_EQ(ReadText(Persistent(f.fullName)), f.bytes) << f.fullName;
    ExpectNoTemporaryFiles();
}

TEST_F(DownloadTest, UncommittableListFailsAndKeepsTheOldOne) {
    // the temporary list cannot be created
    fs::create_directories(Persistent("version.txt.tmp/x"));
    Make();
    ASSERT_TRUE(CheckAndUpdate());
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_NE(errors[0].find("'" + Persistent("version.txt.tmp").string() + "': Is a directory"), std::string::npos) << errors[0];
    EXPECT_TRUE(log.Contains("[ResourceUpdater] Save version.txt failed : " + errors[0]));
    EXPECT_EQ(ReadText(Persistent("version.txt")), v1.Text());
    // the fixed-path file waits beside the old one; the old list keeps its bytes
    EXPECT_EQ(ReadText(Persistent("video/intro.txt")), In(v1, "video/").bytes);
    for (const auto& f : v1.files) EXPECT_EQ(ReadText(Persistent(f.fullName)), f.bytes) << f.fullName;
}

TEST_F(DownloadTest, ReadOnlyFolderFailsWithPathAndReason) {
    if (::geteuid() == 0) GTEST_SKIP() << "root writes into read-only folders";
    ::chmod(Persistent("game").c_str(), 0555);
    Make();
    ASSERT_TRUE(CheckAndUpdate());
    ::chmod(Persistent("game").c_str(), 0755);
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_NE(errors[0].find("Permission denied"), std::string::npos) << errors[0];
    EXPECT_EQ(ReadText(Persistent("version.txt")), v1.Text());
}

// A crash after the new list is committed but before the fixed-path files moved in: the next
// boot finishes the moves when it reads the saved list, before any content is read. A crash
// before the commit: the staged copies are dropped.
TEST_F(DownloadTest, StagedFilesAreFinishedOrDroppedAfterACrash) {
    const File& intro1 = In(v1, "video/");
    const File& intro2 = In(v2, "video/");
    for (bool committed : {true, false}) {
        SCOPED_TRACE(committed ? "after the commit" : "before the commit");
        Saved(committed ? v2 : v1, false);
        WriteText(Persistent(intro1.fullName), intro1.bytes);
        WriteText(Persistent(intro2.fullName + ".kelo-staged"), intro2.bytes);
        WriteText(Persistent("version.txt.staged"), intro2.fullName + "\n");
        Kelo::ResourceExtract boot;
        ASSERT_TRUE(Run(boot.Init()));
        EXPECT_EQ(ReadText(Persistent(intro1.fullName)), committed ? intro2.bytes : intro1.bytes);
        ExpectNoTemporaryFiles();
    }
}

TEST_F(DownloadTest, LanguageFilesOfTheOldListStayForTheLanguageUpdater) {
    v1 = MakeVersion("1.0.0", {{"game/res/l10n/en.pack", "en 1"}, {"game/ui.pack", "ui 1"}});
    v2 = MakeVersion("1.1.0", {{"game/res/l10n/en.pack", "en 2"}, {"game/ui.pack", "ui 2"}});
    Package(v1);
    Saved(v1);
    Publish(v2);
    Kelo::ResourceUpdater::LanguageUpdaterInit = [](Kelo::LanguageHandOver) -> Engine::Routine { return {}; };
    Make();
    ASSERT_TRUE(CheckAndUpdate());
    ASSERT_TRUE(errors.empty()) << errors[0];
    EXPECT_TRUE(fs::exists(Persistent(In(v1, "game/res/").fullName)));
    EXPECT_FALSE(fs::exists(Persistent(In(v2, "game/res/").fullName)));
    EXPECT_FALSE(fs::exists(Persistent(In(v1, "game/ui_").fullName)));
}

// A request that fails while the application went to the background is sent again, silently.
struct PauseCase {
    const char* step;
    std::string path;
    const char* warning;
};

TEST_F(DownloadTest, FailureAfterAPauseIsRetriedWithoutError) {
    const File& ui = In(v2, "game/ui_");
    const PauseCase cases[] = {
        {"login", "/login", "[ResourceUpdater]  Pause  fetch login info failed : "},
        {"version file", "/cdn/windows/version_1.1.0.txt", "[ResourceUpdater]  Pause  Get version file failed : "},
        {"content file", CdnPath(ui.fullName), "[ResourceUpdater]  Pause  Download file failed : "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.step);
        BackToVersion1();
        ServeLogin(LoginJson("1.1.0"));
        server.Route("/cdn/windows/version_1.1.0.txt", server.Text(v2.Text()));
        server.Route(CdnPath(ui.fullName), server.Text(ui.bytes));
        // the first answer comes late and fails; the pause arrives while it is in flight
        auto late = [&server = server](const httplib::Request&, httplib::Response& res) {
            server.Sleep(std::chrono::milliseconds(300));
            res.status = 503;
        };
        KeloTest::HttpTestServer::Handler then;
        if (c.path == "/login") then = server.Text(LoginJson("1.1.0"), "application/json");
        else if (c.path == CdnPath(ui.fullName)) then = server.Text(ui.bytes);
        else then = server.Text(v2.Text());
        server.Route(c.path, server.Sequence({late, then}));
        server.ClearRequests();
        log.Clear();
        Make();
        bool done = false;
        host->StartRoutine(TrackRoutine([](Kelo::ResourceUpdater& u) -> Engine::Routine {
            co_await u.CheckUpdate();
            co_await u.StartUpdate();
        }(*updater), &done));
        ASSERT_TRUE(KeloTest::RunFramesUntilReal(*clock, [&] { return server.RequestCount(c.path) >= 1; }, 10));
        updater->OnApplicationPause(true);
        ASSERT_TRUE(KeloTest::RunFramesUntilReal(*clock, [&] { return done; }, 20));
        EXPECT_TRUE(errors.empty()) << errors[0];
        EXPECT_EQ(server.RequestCount(c.path), 2u);
        EXPECT_EQ(log.WithPrefix(c.warning).size(), 1u);
        ExpectInForce(v2);
    }
}

}  // namespace
}  // namespace UpdaterTest

namespace UpdaterTest {
namespace {

// A handler that drops the last owner of the updater: the run goes on to its end untouched.
TEST_F(DownloadTest, HandlersMayReleaseTheUpdater) {
    for (const char* kind : {"progress", "success", "error"}) {
        SCOPED_TRACE(kind);
        BackToVersion1();
        if (std::string(kind) == "error") server.Route(CdnPath(In(v2, "game/ui_").fullName), server.Status(404));
        else server.Route(CdnPath(In(v2, "game/ui_").fullName), server.Text(In(v2, "game/ui_").bytes));
        Make();
        ASSERT_TRUE(Run(updater->CheckUpdate()));
        std::weak_ptr<Kelo::ResourceUpdater> watch = updater;
        int calls = 0;
        auto drop = [this, &calls] {
            ++calls;
            updater.reset();
        };
        if (std::string(kind) == "progress") updater->OnUpdateProgress.Add([drop](int32_t, int32_t) { drop(); });
        if (std::string(kind) == "success") updater->OnSuccess.Add([drop] { drop(); });
        if (std::string(kind) == "error") updater->OnError.Add([drop](const std::string&) { drop(); });
        auto routine = updater->StartUpdate();
        ASSERT_TRUE(Run(std::move(routine)));
        EXPECT_GE(calls, 1);
        EXPECT_TRUE(watch.expired()) << "the run let go of it at its end";
        if (std::string(kind) == "error") {
            EXPECT_EQ(ReadText(Persistent("version.txt")), v1.Text());
        } else {
            ExpectInForce(v2);
        }
    }
}

}  // namespace
}  // namespace UpdaterTest
