// The download engine against nginx, the content server a studio would run.
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <chrono>

#include "tests/download/EngineRunFixture.h"
#include "tests/support/LogCapture.h"
#include "tests/support/NginxServer.h"

using namespace KeloTest;
using Kelo::ResourceInfoPtr;

namespace {

// Serves a temporary folder through a real nginx. Files can be published before the server starts,
// because they are plain writes into that folder.
class Nginx : public EngineRunTest {
protected:
    void SetUp() override {
        EngineRunTest::SetUp();
        content = std::make_unique<TempDir>();
    }
    void TearDown() override {
        // The server is released before the folder it serves is removed.
        nginx.reset();
        content.reset();
        EngineRunTest::TearDown();
    }
    // Writes the file below the served folder ("cdn/<rel>") and answers its entry.
    ResourceInfoPtr Publish(const std::string& rel, const std::string& bytes) {
        WriteAll(content->path() / "cdn" / rel, bytes);
        return EntryFor(rel, bytes);
    }
    // A pack carries its hash in the file name, so field 2 of its entry stays empty:
    // "ui/main_<hash>.pack||716800" for 700 KiB.
    ResourceInfoPtr PublishPack(const std::string& name, const std::string& bytes) {
        std::string rel = name + "_" + ContentHash(bytes) + ".pack";
        WriteAll(content->path() / "cdn" / rel, bytes);
        auto parsed = Kelo::ResourceInfo::Parse(rel + "||" + std::to_string(bytes.size()));
        EXPECT_TRUE(parsed.Ok()) << parsed.Error();
        return std::make_shared<Kelo::ResourceInfo>(*parsed);
    }
    void StartNginx() { nginx = std::make_unique<NginxServer>(content->path()); }
    // Needs StartNginx() first, since the pointer is null until then.
    std::string Base() const { return nginx->Url("/cdn/"); }
    // Frames without a pause, for runs of thousands of files; bounded in real time.
    bool WaitFast(const std::shared_ptr<RunResult>& r, double seconds) {
        auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
        while (!r->done && std::chrono::steady_clock::now() < end) {
            Step();
            // Gives up the processor briefly between frames, so the loop does not spin at full
            // load while transfers are under way.
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
        return r->done;
    }

    std::unique_ptr<TempDir> content;
    std::unique_ptr<NginxServer> nginx;
};

TEST_F(Nginx, UpdatesAFreshFolderResumesALeftoverAndDropsReplacedCopiesAfterTheCommit) {
    LogCapture capture;
    Settings("return {limit = 20, DebugInfo = {}}");
    std::vector<ResourceInfoPtr> entries;
    for (int i = 0; i < 30; ++i)
        entries.push_back(Publish("d" + std::to_string(i % 4) + "/f" + std::to_string(i) + ".bytes",
                                  RandomBytes(static_cast<size_t>(1000 + i * 7919), static_cast<uint32_t>(i))));
    std::string ui = RandomBytes(700 * 1024, 99);
    auto pack = PublishPack("ui/main", ui);
    std::string oldPack = "ui/main_" + ContentHash("old") + ".pack";
    WriteAll(Saved(oldPack), "old");
    pack->OldFile = EntryFor(oldPack, "old");
    // With the pack's name and its own hash, the old entry describes an earlier copy of the same
    // resource, which the run has to remove once it succeeds.
    pack->OldFile->Name = pack->Name;
    pack->OldFile->Hash = ContentHash("old");
    entries.push_back(pack);
    // A killed run left a third of the pack behind.
    WriteAll(Engine::StreamTransfer::TempPathFor(Saved(pack->FullName).string()), ui.substr(0, ui.size() / 3));
    StartNginx();
    std::vector<std::string> lines = {"2.0.0", pack->ofn};
    bool oldPackAtFinish = false;
    auto run = Start(entries, Base(), lines);
    ASSERT_TRUE(UntilReal([&] {
        // Sampled on each poll until the run is done, so the value left is from the last look
        // before the end. It shows that the old copy was not deleted early.
        if (!run->done) oldPackAtFinish = std::filesystem::exists(Saved(oldPack));
        return run->done;
    }, 60));
    EXPECT_TRUE(run->success) << run->error;
    EXPECT_TRUE(oldPackAtFinish);  // kept while the old list was still the one in force
    EXPECT_FALSE(std::filesystem::exists(Saved(oldPack)));
    for (const auto& e : entries) EXPECT_EQ(ReadAll(Saved(e->FullName)), ReadAll(content->path() / "cdn" / e->FullName)) << e->FullName;
    EXPECT_EQ(ReadAll(Saved("version.txt")), "2.0.0\n" + pack->ofn + "\n");
    for (auto& entry : std::filesystem::recursive_directory_iterator(persistent->path()))
        EXPECT_FALSE(entry.path().string().ends_with(".part") || entry.path().string().ends_with(".tmp")) << entry.path();
    auto log = nginx->AccessLog();
    // The leftover holds 716800 / 3 = 238933 bytes, so the request must ask for "bytes=238933-"
    // and be answered with 206. A restart from zero would be logged differently.
    std::string resumed = "/cdn/" + pack->FullName + " 206 \"bytes=" + std::to_string(ui.size() / 3) + "-\"";
    EXPECT_EQ(std::count(log.begin(), log.end(), resumed), 1) << resumed;
    // One request for each of the 31 entries: nothing was fetched twice, and the resumed pack took
    // a single request.
    EXPECT_EQ(log.size(), entries.size());
    EXPECT_TRUE(Dac().DebugText().starts_with("\n req:")) << Dac().DebugText();
    EXPECT_NE(Dac().DebugText().find(" s1:"), std::string::npos);
}

TEST_F(Nginx, FiveThousandFilesNeverExhaustTheOpenFileLimit) {
    Settings("return {limit = 20}");
    std::vector<ResourceInfoPtr> entries;
    // Each content begins with its own number, so no two files are equal, and none is empty even
    // where i % 97 is 0.
    for (int i = 0; i < 5000; ++i)
        entries.push_back(Publish("many/" + std::to_string(i % 50) + "/" + std::to_string(i) + ".bytes",
                                  "file " + std::to_string(i) + RandomBytes(static_cast<size_t>(i % 97), static_cast<uint32_t>(i))));
    StartNginx();
    rlimit saved{};
    getrlimit(RLIMIT_NOFILE, &saved);
    rlimit low = saved;
    // Lowered after nginx has started, so the limit applies to this process and not to the running
    // server. Only the soft limit changes, because raising it back up to the hard limit needs no
    // privilege.
    low.rlim_cur = 256;
    setrlimit(RLIMIT_NOFILE, &low);
    auto run = Start(entries, Base(), std::nullopt);
    bool done = WaitFast(run, 240);
    // Restored before the assertion, which leaves the function on failure and would otherwise keep
    // the low limit for later tests.
    setrlimit(RLIMIT_NOFILE, &saved);
    ASSERT_TRUE(done);
    EXPECT_TRUE(run->success) << run->error;
    size_t present = 0;
    // Each comparison adds 0 or 1, so a broken run reports one count instead of thousands of
    // separate failures.
    for (const auto& e : entries) present += ReadAll(Saved(e->FullName)) == ReadAll(content->path() / "cdn" / e->FullName);
    EXPECT_EQ(present, entries.size());
}

}  // namespace
