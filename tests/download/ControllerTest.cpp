// The download engine's runs against the loopback fault server: order, skips, the delay list,
// modes, slow-downs, progress and the rule that success means every queued file is verified.
#include <gtest/gtest.h>

#include <algorithm>

#include "platform/engine/Application.h"

#include "tests/download/EngineRunFixture.h"
#include "tests/support/FaultServer.h"
#include "tests/support/LogCapture.h"

using namespace KeloTest;
using Kelo::DynamicAsyncController;
using Kelo::ResourceInfoPtr;
using Strings = std::vector<std::string>;

namespace {

// Couples the download engine to a local server with scripted faults. Serve publishes the files
// and returns the matching queue entries, Start from the base fixture begins a run with them, and
// the tests then compare the server's request counts, the engine's counters and the saved files.
// Each test gets its own server, so request counts start at zero.
class Controller : public EngineRunTest {
protected:
    // Serves each (path, bytes) under /cdn/ and answers the entries, largest first as given.
    std::vector<ResourceInfoPtr> Serve(const std::vector<std::pair<std::string, std::string>>& files,
                                       const std::map<std::string, FaultFile>& special = {}) {
        std::vector<ResourceInfoPtr> entries;
        for (const auto& [path, bytes] : files) {
            auto it = special.find(path);
            FaultFile f = it != special.end() ? it->second : FaultFile{};
            // A special entry contributes its fault plan and gate; its body is replaced here, so
            // that the served content and the hash in the entry come from the same bytes.
            f.body = bytes;
            server.Add("/cdn/" + path, f);
            entries.push_back(EntryFor(path, bytes));
        }
        return entries;
    }
    std::string Base() const { return server.Url("/cdn/"); }
    FaultServer server;
};

constexpr size_t kMB = 1024 * 1024;

TEST_F(Controller, TakesTheLargestThenTheSmallestEnd) {
    Settings("return {numLimit = 3, sort = 1, limit = 20}");  // a table without "limit" >= 2 runs one at a time
    auto gate = std::make_shared<HttpTestServer::Gate>();
    std::vector<std::pair<std::string, std::string>> files;
    for (int mb = 5; mb >= 1; --mb) files.emplace_back("f" + std::to_string(mb) + ".bytes", RandomBytes(mb * kMB, mb));
    FaultFile held;
    // The gate holds back the answer for f5.bytes, which keeps one of the three slots taken until
    // the test releases it.
    held.plan = {Fault::Gated};
    held.gate = gate;
    auto entries = Serve(files, {{"f5.bytes", held}});
    std::reverse(entries.begin(), entries.end());  // queue order comes from the engine's sort
    auto run = Start(entries, Base(), std::nullopt);
    // All five files can start while f5.bytes is held, because the other two slots are freed again
    // as the small files finish.
    ASSERT_TRUE(UntilReal([&] { return Dac().StartOrder().size() == 5; }, 60));
    // While the 5 MB file runs, every other file is taken from the small end.
    EXPECT_EQ(Dac().StartOrder(), (Strings{"f5.bytes", "f1.bytes", "f2.bytes", "f3.bytes", "f4.bytes"}));
    gate->ReleaseAll();
    ASSERT_TRUE(Wait(run));
    EXPECT_TRUE(run->success) << run->error;
    for (const auto& [path, bytes] : files) EXPECT_EQ(ReadAll(Saved(path)), bytes) << path;
}

TEST_F(Controller, NextLargeFileStartsOnceTheLargeOneFinished) {
    Settings("return {numLimit = 2, limit = 20}");  // two in flight at most: the order depends on nothing else
    std::map<std::string, FaultFile> special;
    std::map<int, std::shared_ptr<HttpTestServer::Gate>> gates;
    std::vector<std::pair<std::string, std::string>> files;
    for (int k = 8; k >= 1; --k) {
        std::string path = "g" + std::to_string(k) + ".bytes";
        files.emplace_back(path, RandomBytes(static_cast<size_t>(k) * 64 * 1024, k));
        // g8 and then g7 occupy the large end, while g2 blocks the second slot. Holding these
        // three leaves one possible next step at each stage.
        if (k == 8 || k == 7 || k == 2) {
            gates[k] = std::make_shared<HttpTestServer::Gate>();
            FaultFile f;
            f.plan = {Fault::Gated};
            f.gate = gates[k];
            special[path] = f;
        }
    }
    auto entries = Serve(files, special);
    auto run = Start(entries, Base(), std::nullopt);
    auto& order = Dac().StartOrder();
    ASSERT_TRUE(UntilReal([&] { return order.size() == 3; }));  // g8, g1, then g2 holds the second slot
    gates[8]->ReleaseAll();
    // The table is keyed by path, and an entry disappears when its transfer is over, which makes
    // it a sign that g8 has finished.
    auto& dict = Dac().Requests();
    ASSERT_TRUE(UntilReal([&] { return dict.count("g8.bytes") == 0; }));
    // Released only after g8 has left the table. If both were let go together, the two slots could
    // come free in either order and the start order would vary.
    gates[2]->ReleaseAll();
    ASSERT_TRUE(UntilReal([&] { return order.size() == 8; }));
    gates[7]->ReleaseAll();
    ASSERT_TRUE(Wait(run));
    EXPECT_TRUE(run->success) << run->error;
    // g7 appears only after g8 is done, and then keeps one slot itself, so g4, g5 and g6 pass one
    // after another through the other slot from the small end.
    EXPECT_EQ(order, (Strings{"g8.bytes", "g1.bytes", "g2.bytes", "g3.bytes", "g7.bytes", "g4.bytes", "g5.bytes", "g6.bytes"}));
}

TEST_F(Controller, FilesAlreadyCompleteAreSkippedWithoutARequest) {
    LogCapture capture;
    std::vector<std::pair<std::string, std::string>> files = {
        {"a/one.bytes", RandomBytes(5000, 1)}, {"a/two.bytes", RandomBytes(3000, 2)}, {"three.bytes", RandomBytes(10, 3)}};
    auto entries = Serve(files);
    for (const auto& [path, bytes] : files) WriteAll(Saved(path), bytes);
    // The lines are written to version.txt as given, one per row. They need not match the queue:
    // "x|y|1" has no entry in this run.
    Strings lines = {"1.0.1", "x|y|1", "a/one.bytes|h|5000"};
    auto run = Start(entries, Base(), lines);
    ASSERT_TRUE(Wait(run));
    EXPECT_TRUE(run->success) << run->error;
    EXPECT_EQ(Dac().JumpNum, 3);
    EXPECT_EQ(Dac().RedownNum, 0);
    // The decision to skip rests on the local files alone, so the server must not have seen a
    // single request.
    EXPECT_TRUE(server.Server().Requests().empty());
    EXPECT_EQ(ReadAll(Saved("version.txt")), "1.0.1\nx|y|1\na/one.bytes|h|5000\n");
    // The list is written under a temporary name first, and that name must be gone when the run
    // ends.
    EXPECT_FALSE(std::filesystem::exists(Saved("version.txt.tmp")));
    EXPECT_EQ(capture.WithPrefix("[DynamicAsyncController] StartUpdate  Over  \n 3, ").size(), 1u);
}

TEST_F(Controller, FileOfTheRightLengthButWrongBytesIsFetchedAgain) {
    std::string good = RandomBytes(4096, 4);
    auto entries = Serve({{"c.bytes", good}});
    // The length is equal to the expected one, so only a comparison of the content can show that
    // the file has to be fetched.
    WriteAll(Saved("c.bytes"), std::string(good.size(), 'x'));
    // lines given: the engine commits, so the fetched copy takes its place (it waited beside it)
    auto run = Start(entries, Base(), Strings{"2.0.0"});
    ASSERT_TRUE(Wait(run));
    EXPECT_TRUE(run->success) << run->error;
    EXPECT_EQ(Dac().JumpNum, 0);
    EXPECT_EQ(Dac().RedownNum, 1);
    EXPECT_EQ(ReadAll(Saved("c.bytes")), good);
}

TEST_F(Controller, FailedFileGetsOneMoreTransferAfterTheMainQueue) {
    LogCapture capture;
    Settings("return {numLimit = 2, limit = 20}");
    auto gate = std::make_shared<HttpTestServer::Gate>();
    FaultFile flaky;
    // The plan is used up one entry per request: four failures for the attempts of the main queue,
    // then a normal answer for the transfer from the delay list.
    flaky.plan = {Fault::NotFoundHtml, Fault::NotFoundHtml, Fault::NotFoundHtml, Fault::NotFoundHtml, Fault::None};
    FaultFile held;
    // At 100 bytes this is the smallest file, so it is taken from the small end at the start, next
    // to flaky.bytes from the large end.
    held.plan = {Fault::Gated};
    held.gate = gate;
    auto entries = Serve({{"flaky.bytes", RandomBytes(9000, 1)}, {"b.bytes", RandomBytes(500, 2)},
                          {"c.bytes", RandomBytes(400, 3)}, {"held.bytes", RandomBytes(100, 4)}},
                         {{"flaky.bytes", flaky}, {"held.bytes", held}});
    auto run = Start(entries, Base(), Strings{"2.0.0"});
    // flaky.bytes fails its four attempts while held.bytes keeps the main queue from ending.
    ASSERT_TRUE(UntilReal([&] { return Dac().DelayList().size() == 1; }));
    EXPECT_EQ(server.RequestCount("/cdn/flaky.bytes"), 4u);
    gate->ReleaseAll();
    ASSERT_TRUE(Wait(run));
    EXPECT_TRUE(run->success) << run->error;
    // Four attempts from the main queue and one from the delay list make five.
    EXPECT_EQ(server.RequestCount("/cdn/flaky.bytes"), 5u);
    EXPECT_EQ(capture.WithPrefix("[DelayList] Start : 1, rn:").size(), 1u);
    EXPECT_EQ(ReadAll(Saved("version.txt")), "2.0.0\n");
}

TEST_F(Controller, LastFailureFailsTheRunNamingTheFileAndBothHashes) {
    LogCapture capture;
    std::string body = RandomBytes(2048, 5);
    FaultFile wrong;
    // With a single entry, the plan gives the same wrong answer to every one of the four attempts.
    wrong.plan = {Fault::WrongBytes};
    auto entries = Serve({{"w.bytes", body}}, {{"w.bytes", wrong}});
    WriteAll(Saved("version.txt"), "1.0.0\n");
    WriteAll(Saved("w.bytes"), "old");
    auto run = Start(entries, Base(), Strings{"2.0.0"});
    ASSERT_TRUE(Wait(run));
    EXPECT_FALSE(run->success);
    // Four failed attempts at one file count as one error.
    EXPECT_EQ(run->errors, 1);
    std::string wrongBytes = body;
    // The server spoils a body by applying XOR with 0x5A to each byte. Doing the same here yields
    // the hash the message must report as received.
    for (auto& c : wrongBytes) c = static_cast<char>(c ^ 0x5A);
    EXPECT_NE(run->error.find("[DynamicAsyncController] Download file failed : " + Saved("w.bytes").string()), std::string::npos)
        << run->error;
    EXPECT_NE(run->error.find("expected " + ContentHash(body)), std::string::npos) << run->error;
    EXPECT_NE(run->error.find("received " + ContentHash(wrongBytes)), std::string::npos) << run->error;
    // Its four attempts fail after the main queue has been walked: the failure ends the run.
    EXPECT_EQ(server.RequestCount("/cdn/w.bytes"), 4u);
    EXPECT_TRUE(run->error.starts_with("[DynamicAsyncController] DoUpdate failed, Update interrupted\n")) << run->error;
    // The failed run must leave both the old list and the old file, so that they still belong
    // together.
    EXPECT_EQ(ReadAll(Saved("version.txt")), "1.0.0\n");
    EXPECT_EQ(ReadAll(Saved("w.bytes")), "old");
    EXPECT_EQ(capture.WithPrefix("  _______  WhereStop : ").size(), 1u);
}

// A verified file whose path is taken by a file of the list in force waits beside it until the
// commit: a crash before it leaves the old list with its own bytes at that path.
TEST_F(Controller, FileReplacingOneOfTheSamePathWaitsForTheCommit) {
    for (int mode : {-1, 0}) {  // parallel, one at a time
        SCOPED_TRACE(mode);
        // The mode is set directly, without going through the settings table.
        DynamicAsyncController::UseLimit = mode;
        // Separate folders keep the second mode from finding the first one's files, which would be
        // skipped as complete.
        std::string dir = mode == 0 ? "one/" : "par/";
        std::string fixed = RandomBytes(3000, 31), fresh = RandomBytes(2000, 32);
        auto entries = Serve({{dir + "fixed.bytes", fixed}, {dir + "fresh.bytes", fresh}});
        WriteAll(Saved(dir + "fixed.bytes"), "old bytes of the list in force");
        // Without lines the caller commits: until then the old file stays and the new one waits.
        auto run = Start(entries, Base(), std::nullopt);
        ASSERT_TRUE(Wait(run));
        ASSERT_TRUE(run->success) << run->error;
        EXPECT_EQ(ReadAll(Saved(dir + "fixed.bytes")), "old bytes of the list in force");
        EXPECT_TRUE(ReadAll(Saved(dir + "fixed.bytes.kelo-staged")) == fixed);
        EXPECT_TRUE(ReadAll(Saved(dir + "fresh.bytes")) == fresh);
        // fresh.bytes is not listed: nothing was at its path, so it could go to its final place at
        // once.
        EXPECT_EQ(Dac().Staged(), Strings{dir + "fixed.bytes"});
        // With lines the engine commits and then moves it in.
        auto again = Start(entries, Base(), Strings{"2.0.0"});
        ASSERT_TRUE(Wait(again));
        ASSERT_TRUE(again->success) << again->error;
        // The new list is in force now, so the waiting copy has taken the old file's place.
        EXPECT_TRUE(ReadAll(Saved(dir + "fixed.bytes")) == fixed);
        EXPECT_EQ(ReadAll(Saved("version.txt")), "2.0.0\n");
        EXPECT_FALSE(std::filesystem::exists(Saved(dir + "fixed.bytes.kelo-staged")));
        EXPECT_FALSE(std::filesystem::exists(Saved("version.txt.staged")));
        // The next mode must also begin without a list in force, as the first one did.
        std::filesystem::remove(Saved("version.txt"));
    }
}

// A run that fails leaves no staged copy behind: no commit will ever name it.
TEST_F(Controller, FailedRunDropsItsStagedFiles) {
    std::string fixed = RandomBytes(3000, 41), bad = RandomBytes(1000, 42);
    FaultFile gone;
    gone.plan = {Fault::NotFoundHtml};
    // One file can be verified and set aside while the other fails for good, so the failing run
    // has something to clear away.
    auto entries = Serve({{"fixed.bytes", fixed}, {"bad.bytes", bad}}, {{"bad.bytes", gone}});
    WriteAll(Saved("version.txt"), "1.0.0\n");
    WriteAll(Saved("fixed.bytes"), "old");
    auto run = Start(entries, Base(), Strings{"2.0.0"});
    ASSERT_TRUE(Wait(run));
    EXPECT_FALSE(run->success);
    EXPECT_EQ(ReadAll(Saved("fixed.bytes")), "old");
    EXPECT_EQ(ReadAll(Saved("version.txt")), "1.0.0\n");
    EXPECT_FALSE(std::filesystem::exists(Saved("fixed.bytes.kelo-staged")));
}

struct LaterSuccessCase {
    const char* name;
    Fault fault;
    bool hashes;  // the message names the expected and the received hash
    // A piece of text that the error must contain, so the cause reaches the caller and not just
    // the file name.
    const char* detail;
};
const LaterSuccessCase kLaterSuccessCases[] = {
    {"404 page", Fault::NotFoundHtml, false, "HTTP status 404"},
    {"wrong bytes", Fault::WrongBytes, true, "hash mismatch for '"},
};

TEST_F(Controller, EarlierFailureWithALaterSuccessNeverReportsSuccessShort) {
    Settings("return {limit = 1}");  // one at a time: a failed file is not retried from the delay list
    for (const auto& c : kLaterSuccessCases) {
        SCOPED_TRACE(c.name);
        std::string big = RandomBytes(5000, 1), small = RandomBytes(10, 2);
        std::string dir = std::string(c.name) + "/";
        // The case name becomes part of a URL and of a folder name, so "404 page" turns into
        // "404_page/".
        std::replace(dir.begin(), dir.end(), ' ', '_');
        FaultFile bad;
        bad.plan = {c.fault};
        auto entries = Serve({{dir + "big.bytes", big}, {dir + "small.bytes", small}}, {{dir + "big.bytes", bad}});
        auto run = Start(entries, Base(), Strings{"3.0.0"});
        ASSERT_TRUE(Wait(run));
        EXPECT_FALSE(run->success);
        // Each incomplete file is named with its own failure, so the caller learns why.
        EXPECT_TRUE(run->error.starts_with("[DynamicAsyncController] DoUpdate failed, Update interrupted, incomplete files:\n" +
                                           dir + "big.bytes: [DynamicAsyncController] Download file failed : " +
                                           Saved(dir + "big.bytes").string()))
            << run->error;
        EXPECT_NE(run->error.find(c.detail), std::string::npos) << run->error;
        if (c.hashes) {
            std::string wrong = big;
            for (auto& ch : wrong) ch = static_cast<char>(ch ^ 0x5A);
            EXPECT_NE(run->error.find("expected " + ContentHash(big) + ", received " + ContentHash(wrong)), std::string::npos)
                << run->error;
        }
        // Only incomplete files belong in the message; small.bytes arrived and must not be named.
        EXPECT_EQ(run->error.find("small.bytes"), std::string::npos) << run->error;
        EXPECT_EQ(ReadAll(Saved(dir + "small.bytes")), small);
        // One complete file out of two is not enough to commit the new list.
        EXPECT_FALSE(std::filesystem::exists(Saved("version.txt")));
    }
}

TEST_F(Controller, TotalOfAnEarlierRunDoesNotHoldAStartedRunBack) {
    // A language-only total left over from an earlier run: every file complete is what counts.
    auto entries = Serve({{"l.bytes", RandomBytes(100, 1)}});
    // The total claims 1,000,000 bytes while the queue holds 100. A run that waited to reach that
    // figure would not end.
    auto run = Start(entries, Base(), std::nullopt, false, 1'000'000);
    ASSERT_TRUE(Wait(run));
    EXPECT_TRUE(run->success) << run->error;
}

struct ModeCase { const char* settings; int32_t useLimit; };
// From 2 upwards UseLimit is the limit minus one, so 5 gives 4. Smaller or absent values give 0,
// the mode that fetches one file at a time.
const ModeCase kModeCases[] = {
    {"return {limit = 1}", 0}, {"return {limit = 0}", 0}, {"return {}", 0}, {"return {limit = 2}", 1}, {"return {limit = 5}", 4},
};

TEST_F(Controller, LimitSettingSelectsTheMode) {
    for (const auto& c : kModeCases) {
        SCOPED_TRACE(c.settings);
        // The settings are read once per process, so without this reset each case after the first
        // would see the values of the one before.
        DynamicAsyncController::ResetProcessState();
        Settings(c.settings);
        // An empty queue is enough here, since the call reads the settings even when there is
        // nothing to download.
        Dac().Append({}, Base(), 0, {}, {}, {}, false);
        EXPECT_EQ(DynamicAsyncController::UseLimit, c.useLimit);
    }
    DynamicAsyncController::ResetProcessState();
    Kelo::VeskConfig::Instance().Clear();
    Dac().Append({}, Base(), 0, {}, {}, {}, false);
    EXPECT_EQ(DynamicAsyncController::UseLimit, -1);  // no table: parallel
}

TEST_F(Controller, SettingsAreReadOncePerProcess) {
    Settings("return {numLimit = 7, reqTimeout = 12, sort = -1}");
    Dac().Append({}, Base(), 0, {}, {}, {}, false);
    Settings("return {numLimit = 3, reqTimeout = 50}");
    // Init reads no settings either once they have been taken, so 7, 12 and -1 from the first
    // table must survive.
    Dac().Init({}, Base(), 0, {}, {}, {}, false);
    EXPECT_EQ(DynamicAsyncController::reqNumLimit, 7);
    EXPECT_EQ(DynamicAsyncController::reqTimeout, 12);
    EXPECT_EQ(DynamicAsyncController::sortStat, -1);
}

TEST_F(Controller, OneAtATimeModeFetchesInQueueOrder) {
    // With sort = -1 the smallest file comes first in the queue, and with one transfer at a time
    // the start order is the queue order: 1000, 2000, then 3000 bytes.
    Settings("return {limit = 1, sort = -1}");
    auto entries = Serve({{"m3.bytes", RandomBytes(3000, 3)}, {"m1.bytes", RandomBytes(1000, 1)}, {"m2.bytes", RandomBytes(2000, 2)}});
    auto run = Start(entries, Base(), std::nullopt);
    ASSERT_TRUE(Wait(run));
    EXPECT_TRUE(run->success) << run->error;
    EXPECT_EQ(Dac().StartOrder(), (Strings{"m1.bytes", "m2.bytes", "m3.bytes"}));
}

TEST_F(Controller, SlowDownFigures) {
    LogCapture capture;
    auto& e = Dac();
    e.SlowDown(1);
    e.SlowDown(1);
    // Each call with 1 takes one slot away and adds five seconds to the time-out: 20, 19, 18 slots
    // and 35, then 40 seconds.
    EXPECT_EQ(DynamicAsyncController::reqNumLimit, 18);
    EXPECT_EQ(DynamicAsyncController::reqTimeout, 40);
    EXPECT_EQ(capture.Texts(Engine::LogType::Warning),
              (Strings{"[SlowDown] 1 , 20 -> 19 , 35", "[SlowDown] 1 , 19 -> 18 , 40"}));
    // Enough calls to reach both bounds: the number of slots stops at 2 and the time-out at 60.
    for (int i = 0; i < 30; ++i) e.SlowDown(3);
    EXPECT_EQ(DynamicAsyncController::reqNumLimit, 2);
    EXPECT_EQ(DynamicAsyncController::reqTimeout, 60);
}

TEST_F(Controller, ProgressNeverGoesDownAndItsTotalIsZeroUnlessAsked) {
    for (bool local : {false, true}) {
        SCOPED_TRACE(local);
        FaultFile restart;
        restart.plan = {Fault::Truncate, Fault::None};
        restart.honourRange = false;  // the retry starts over, so the bytes received fall back to 0
        // A different prefix for each round gives it paths of its own, so the second round
        // downloads its files instead of skipping them.
        std::string tag = local ? "l" : "n";
        auto entries = Serve({{tag + "p1.bytes", RandomBytes(400 * 1024, 1)}, {tag + "p2.bytes", RandomBytes(300 * 1024, 2)}},
                             {{tag + "p1.bytes", restart}});
        auto run = Start(entries, Base(), std::nullopt, local);
        ASSERT_TRUE(Wait(run));
        EXPECT_TRUE(run->success) << run->error;
        ASSERT_FALSE(run->progress.empty());
        // The truncated transfer begins again from zero, so a plain sum of received bytes would
        // drop. The reported figure has to hold its highest value instead.
        for (size_t i = 1; i < run->progress.size(); ++i) EXPECT_GE(run->progress[i].first, run->progress[i - 1].first);
        // When asked for, the total is the size of the whole queue: 400 KiB and 300 KiB make 700 *
        // 1024. Otherwise it is 0 in every report.
        for (const auto& [current, all] : run->progress) EXPECT_EQ(all, local ? 700 * 1024 : 0);
        EXPECT_EQ(Dac().maxByteSize, 0);
    }
}

TEST_F(Controller, ReturnFromBackgroundRewalksTheQueueWithoutASecondWriter) {
    LogCapture capture;
    Settings("return {numLimit = 2, limit = 20}");
    auto large = std::make_shared<HttpTestServer::Gate>();
    auto small = std::make_shared<HttpTestServer::Gate>();
    FaultFile heldLarge, heldSmall;
    // r1.bytes is the largest file and r4.bytes the smallest, so these two are taken first, one
    // from each end, and fill both slots.
    heldLarge.plan = heldSmall.plan = {Fault::Gated};
    heldLarge.gate = large;
    heldSmall.gate = small;
    auto entries = Serve({{"r1.bytes", RandomBytes(90000, 1)}, {"r2.bytes", RandomBytes(2000, 2)},
                          {"r3.bytes", RandomBytes(1000, 3)}, {"r4.bytes", RandomBytes(500, 4)}},
                         {{"r1.bytes", heldLarge}, {"r4.bytes", heldSmall}});
    auto run = Start(entries, Base(), std::nullopt);
    // r1 and r4 hold both slots, so the main queue is still being walked.
    ASSERT_TRUE(UntilReal([&] { return Dac().StartOrder().size() == 2; }));
    Engine::Application::NotifyPause(true);
    Engine::Application::NotifyPause(false);
    // Coming back to the foreground sets both pointers to the ends of the four-entry queue, 0 and
    // 3, even though two of its files are still in transfer.
    EXPECT_EQ(Dac().leftPointer, 0);
    EXPECT_EQ(Dac().rightPointer, 3);
    small->ReleaseAll();
    // Walked again from the small end, the queue reaches r1 while its transfer still runs.
    ASSERT_TRUE(UntilReal([&] { return capture.WithPrefix("[SendWebRequest] path Repeat : r1.bytes").size() == 1; }));
    large->ReleaseAll();
    ASSERT_TRUE(Wait(run));
    EXPECT_TRUE(run->success) << run->error;
    // One request per file shows that the second walk neither starts a transfer beside a running
    // one nor fetches a finished file again.
    for (const char* p : {"/cdn/r1.bytes", "/cdn/r2.bytes", "/cdn/r3.bytes", "/cdn/r4.bytes"})
        EXPECT_EQ(server.RequestCount(p), 1u) << p;
}

TEST_F(Controller, StalledServerEndsTheRunInFailure) {
    // A time-out of one second keeps the stalled attempts short, so the run can end within the
    // wait below.
    Settings("return {reqTimeout = 1, limit = 20}");
    FaultFile stall;
    stall.plan = {Fault::Stall};
    auto entries = Serve({{"s.bytes", RandomBytes(100, 1)}}, {{"s.bytes", stall}});
    auto run = Start(entries, Base(), Strings{"9.9.9"});
    ASSERT_TRUE(Wait(run, 120));
    EXPECT_FALSE(run->success);
    EXPECT_FALSE(std::filesystem::exists(Saved("version.txt")));
    // Time-outs also reduce the number of parallel requests from its starting value of 20.
    EXPECT_LT(DynamicAsyncController::reqNumLimit, 20);
    server.Stop();
}

TEST_F(Controller, UnsafeEntryPathFailsWithoutTouchingTheDisk) {
    // A valid line is parsed first and the path replaced afterwards, so it is the run that has to
    // refuse the path, not the parser.
    auto parsed = Kelo::ResourceInfo::Parse("ok.bytes|" + ContentHash("x") + "|1");
    ASSERT_TRUE(parsed.Ok());
    auto entry = std::make_shared<Kelo::ResourceInfo>(*parsed);
    entry->FullName = "../escape.bytes";
    auto run = Start({entry}, Base(), std::nullopt);
    ASSERT_TRUE(Wait(run));
    EXPECT_FALSE(run->success);
    // "../" would lead out of the storage folder into its parent, so that is where a stray file
    // would appear.
    EXPECT_FALSE(std::filesystem::exists(persistent->path().parent_path() / "escape.bytes"));
}

}  // namespace

namespace {

TEST_F(Controller, TwoWatchdogTimeOutsSlowTheEngineDown) {
    LogCapture capture;
    FaultFile stall;
    stall.plan = {Fault::Stall};
    auto entries = Serve({{"w.bytes", RandomBytes(100, 1)}}, {{"w.bytes", stall}});
    auto run = Start(entries, Base(), std::nullopt);
    // Engine time runs a second per frame: 3 x 30 s to the first cancel, then 35 s to the second.
    ASSERT_TRUE(RunFramesUntilReal(*clock, [&] { return capture.WithPrefix("[Async]  Req  Cancel  Over : ").size() == 2; },
                                   30, 1.0));
    // Each of the two cancels costs one slot and adds five seconds: 20 becomes 18 and 30 becomes
    // 40.
    EXPECT_EQ(DynamicAsyncController::reqNumLimit, 18);
    EXPECT_EQ(DynamicAsyncController::reqTimeout, 40);
    EXPECT_EQ(capture.Texts(Engine::LogType::Warning).at(0), "[SlowDown] 1 , 20 -> 19 , 35");
    // After the second cancel the file leaves the main queue and waits in the delay list for its
    // last transfer.
    ASSERT_TRUE(RunFramesUntilReal(*clock, [&] { return Dac().DelayList().size() == 1; }, 30, 1.0));
    EXPECT_EQ(server.RequestCount("/cdn/w.bytes"), 2u);  // the first attempt and the retry after the first cancel
    server.Stop();
    ASSERT_TRUE(Wait(run, 120));
    EXPECT_FALSE(run->success);
}

}  // namespace
