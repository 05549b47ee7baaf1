// One request object against a loopback server that misbehaves in every way a network can:
// whatever fails, the target file is either the verified body or left as it was.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>

#include "tests/download/DownloadFixture.h"
#include "tests/support/FaultServer.h"
#include "tests/support/LogCapture.h"

using namespace KeloTest;
using Kelo::HovaHttpAsync;
using Engine::StreamTransfer;

namespace {

// Send starts a download and Finish runs the engine until it is over. The expected size and hash
// come from the bytes given to Send, not from what the server sends, so a faulty answer is judged
// against the true body.
class Transfer : public DownloadTest {
protected:
    std::shared_ptr<HovaHttpAsync> Send(const std::string& rel, const std::string& bytes, int timeout = 5) {
        auto req = HovaHttpAsync::Get(server.Url("/cdn/" + rel), timeout);
        req->SendWebRequest(rel, Saved(rel).string(), static_cast<int64_t>(bytes.size()), ContentHash(bytes));
        return req;
    }
    // isDone covers success and final failure alike, so callers go on to check isOver or
    // isHttpError. False means the time ran out first.
    bool Finish(const std::shared_ptr<HovaHttpAsync>& req, double seconds = 20) {
        return UntilReal([&] { return req->isDone(); }, seconds);
    }
    FaultServer server;
};

// The plan holds one fault per request, and its last entry serves the requests after it: a lone
// NotFoundHtml fails all four attempts.
struct FaultCase {
    const char* name;
    std::vector<Fault> plan;
    // When false, the server answers a Range request with the whole body, and the client has to
    // start the file again instead of appending.
    bool honourRange;
    bool succeeds;
    // At most 4: the first attempt and three retries.
    size_t requests;            // requests the server sees
    const char* errorPart;      // part of the final error when it fails
    const char* firstWarning;   // part of the first retry warning ("" when none is expected)
};

// The last row uses up all three retries and still succeeds, which pins the limit from the good
// side; the rows with 4 requests and an error pin it from the other.
const FaultCase kFaultCases[] = {
    {"plain", {Fault::None}, true, true, 1, "", ""},
    {"truncated then resumed", {Fault::Truncate, Fault::None}, true, true, 2, "", "transfer closed with"},
    {"truncated, Range ignored, restarted", {Fault::Truncate, Fault::None}, false, true, 2, "", "transfer closed with"},
    {"reset then resumed", {Fault::Reset, Fault::None}, true, true, 2, "", "Connection reset by peer"},
    {"500 page then body", {Fault::ServerErrorHtml, Fault::None}, true, true, 2, "", "HTTP status 500"},
    {"404 page every time", {Fault::NotFoundHtml}, true, false, 4, "HTTP status 404", "HTTP status 404"},
    {"wrong bytes of the right length", {Fault::WrongBytes}, true, false, 4, "hash mismatch", "hash mismatch"},
    {"body longer than the entry", {Fault::Longer}, true, false, 4, "announces", "announces"},
    {"endless body", {Fault::Endless}, true, false, 4, "body longer than the entry", "body longer"},
    {"redirect is not followed", {Fault::Redirect}, true, false, 4, "HTTP status 302", "HTTP status 302"},
    {"trickle", {Fault::Trickle}, true, true, 1, "", ""},
    {"three failures then the body", {Fault::ServerErrorHtml, Fault::Reset, Fault::WrongBytes, Fault::None}, true, true, 4, "", "HTTP status 500"},
};

TEST_F(Transfer, EveryFaultEndsVerifiedOrLeavesTheOldFile) {
    for (const auto& c : kFaultCases) {
        SCOPED_TRACE(c.name);
        LogCapture capture;
        std::string rel = std::string("case/") + c.name + ".bytes";
        // The name becomes part of both the URL and the file path, so its spaces are replaced.
        std::replace(rel.begin(), rel.end(), ' ', '_');
        std::string body = RandomBytes(200 * 1024, 7);
        server.Add("/cdn/" + rel, {body, c.plan, c.honourRange, "/cdn/elsewhere", nullptr});
        // The old content lets a failed case prove that the target was not touched, and a good one
        // that it was replaced.
        WriteAll(Saved(rel), "old content");
        auto req = Send(rel, body);
        ASSERT_TRUE(Finish(req));
        EXPECT_EQ(server.RequestCount("/cdn/" + rel), c.requests);
        // The temporary file must be gone after either outcome.
        EXPECT_FALSE(std::filesystem::exists(StreamTransfer::TempPathFor(Saved(rel).string())));
        auto warnings = capture.WithPrefix("[ReqPath]  SendWebRequest  err: ");
        if (*c.firstWarning) {
            ASSERT_FALSE(warnings.empty());
            EXPECT_NE(warnings[0].find(c.firstWarning), std::string::npos) << warnings[0];
        } else {
            EXPECT_TRUE(warnings.empty());
        }
        if (c.succeeds) {
            EXPECT_TRUE(req->isOver());
            EXPECT_EQ(ReadAll(Saved(rel)), body);
            EXPECT_EQ(req->ReadSize(), static_cast<int64_t>(body.size()));
        } else {
            EXPECT_TRUE(req->isHttpError());
            EXPECT_NE(req->error().find(c.errorPart), std::string::npos) << req->error();
            EXPECT_EQ(ReadAll(Saved(rel)), "old content");
            // Four failed attempts give three retry warnings; the last failure has no retry to
            // announce and is logged once as the final error.
            EXPECT_EQ(capture.WithPrefix("[ReqPath]  SendWebRequest  err: ").size(), 3u);
            EXPECT_EQ(capture.WithPrefix("[HovaHttpAsync] SendReq Error:").size(), 1u);
        }
        req->Dispose();
    }
}

TEST_F(Transfer, ResumedAnswerAsksForTheRestOnly) {
    std::string body = RandomBytes(300 * 1024, 3);
    server.Add("/cdn/r.bytes", {body, {Fault::Truncate, Fault::None}, true, {}, nullptr});
    auto req = Send("r.bytes", body);
    ASSERT_TRUE(Finish(req));
    ASSERT_TRUE(req->isOver());
    // Truncate stops at half of the body, so the first request carries no Range and the second
    // asks for bytes=153600- (307200 / 2).
    EXPECT_EQ(server.Ranges("/cdn/r.bytes"), (std::vector<std::string>{"", "bytes=" + std::to_string(body.size() / 2) + "-"}));
    EXPECT_EQ(ReadAll(Saved("r.bytes")), body);
}

TEST_F(Transfer, LeftoverTemporaryFileOfAKilledRunIsResumedAndVerifiedWhole) {
    std::string body = RandomBytes(100 * 1024, 5);
    server.Add("/cdn/k.bytes", {body, {}, true, {}, nullptr});
    // Stands in for a run killed after 4000 good bytes; a new request object has to find the file
    // by its path alone and go on from its length.
    WriteAll(StreamTransfer::TempPathFor(Saved("k.bytes").string()), body.substr(0, 4000));
    auto req = Send("k.bytes", body);
    ASSERT_TRUE(Finish(req));
    ASSERT_TRUE(req->isOver());
    EXPECT_EQ(server.Ranges("/cdn/k.bytes"), (std::vector<std::string>{"bytes=4000-"}));
    EXPECT_EQ(ReadAll(Saved("k.bytes")), body);
    EXPECT_FALSE(std::filesystem::exists(StreamTransfer::TempPathFor(Saved("k.bytes").string())));
}

TEST_F(Transfer, CorruptLeftoverFailsItsCheckThenStartsOver) {
    std::string body = RandomBytes(100 * 1024, 6);
    server.Add("/cdn/c.bytes", {body, {}, true, {}, nullptr});
    // The leftover has a plausible length but wrong content, so nothing but the hash over the
    // whole file can expose it.
    WriteAll(StreamTransfer::TempPathFor(Saved("c.bytes").string()), std::string(4000, 'q'));
    auto req = Send("c.bytes", body);
    ASSERT_TRUE(Finish(req));
    ASSERT_TRUE(req->isOver());
    // The resumed whole failed its hash, the temporary file was dropped, the retry asked for all.
    EXPECT_EQ(server.Ranges("/cdn/c.bytes"), (std::vector<std::string>{"bytes=4000-", ""}));
    EXPECT_EQ(ReadAll(Saved("c.bytes")), body);
}

// A resumed attempt that fails in any way drops the leftover, so the next attempt asks for the
// whole file: a run never fails the same way for ever.
struct FailedResumeCase {
    const char* name;
    std::vector<Fault> plan;
};
// RangeAs200 is the only entry in its plan and so also meets the second request, but it does no
// harm there because that request has no Range.
const FailedResumeCase kFailedResumeCases[] = {
    {"Range answered 200 with the rest only", {Fault::RangeAs200}},
    {"resumed answer cut short", {Fault::Truncate, Fault::None}},
    {"resumed answer reset", {Fault::Reset, Fault::None}},
};

TEST_F(Transfer, FailedResumeDropsTheLeftoverAndStartsOverWithoutRange) {
    for (const auto& c : kFailedResumeCases) {
        SCOPED_TRACE(c.name);
        std::string rel = std::string("resume/") + c.name + ".bytes";
        std::replace(rel.begin(), rel.end(), ' ', '_');
        std::string body = RandomBytes(200 * 1024, 21);
        server.Add("/cdn/" + rel, {body, c.plan, true, {}, nullptr});
        std::string part = StreamTransfer::TempPathFor(Saved(rel).string());
        // With 150 of 200 KiB present, the first request is already a resumed one, and the planned
        // fault hits it.
        WriteAll(part, body.substr(0, 150 * 1024));
        auto req = Send(rel, body);
        ASSERT_TRUE(Finish(req));
        ASSERT_TRUE(req->isOver()) << req->error();
        auto ranges = server.Ranges("/cdn/" + rel);
        ASSERT_EQ(ranges.size(), 2u);
        EXPECT_EQ(ranges[0], "bytes=" + std::to_string(150 * 1024) + "-");
        // An attempt that began from nothing keeps its partial file for the retry, but a resumed
        // one that fails does not, since the leftover itself may be the cause.
        EXPECT_EQ(ranges[1], "");
        EXPECT_EQ(ReadAll(Saved(rel)), body);
        EXPECT_FALSE(std::filesystem::exists(part));
    }
}

TEST_F(Transfer, StalledBodyEndsTheAttemptAndTheRetryResumes) {
    std::string body = RandomBytes(64 * 1024, 8);
    server.Add("/cdn/s.bytes", {body, {Fault::StallAfterHead, Fault::None}, true, {}, nullptr});
    // The one-second timeout makes the stalled attempt end soon. Half of the 64 KiB has arrived by
    // then, so the retry asks for bytes=32768-.
    auto req = Send("s.bytes", body, 1);
    ASSERT_TRUE(Finish(req));
    ASSERT_TRUE(req->isOver());
    EXPECT_EQ(server.Ranges("/cdn/s.bytes").back(), "bytes=" + std::to_string(body.size() / 2) + "-");
    EXPECT_EQ(ReadAll(Saved("s.bytes")), body);
}

TEST_F(Transfer, FolderThatCannotBeCreatedFailsWithPathAndReason) {
    std::string body = "abc";
    server.Add("/cdn/blocker/x.bytes", {body, {}, true, {}, nullptr});
    // A plain file takes the folder's name, so creating the folder fails whatever rights the user
    // has.
    WriteAll(Saved("blocker"), "a file where a folder should be");
    auto req = HovaHttpAsync::Get(server.Url("/cdn/blocker/x.bytes"), 5);
    req->SendWebRequest("blocker/x.bytes", Saved("blocker/x.bytes").string(), 3, ContentHash(body));
    ASSERT_TRUE(Finish(req));
    ASSERT_TRUE(req->isHttpError());
    EXPECT_NE(req->error().find("cannot create folder '" + Saved("blocker").string() + "'"), std::string::npos) << req->error();
    EXPECT_NE(req->error().find("Not a directory"), std::string::npos) << req->error();
}

TEST_F(Transfer, FileThatCannotBeWrittenFailsWithPathAndReason) {
    // A file-size limit makes every write past 8 KiB fail as a full disk would, with the system's reason.
    std::string body = RandomBytes(64 * 1024, 9);
    server.Add("/cdn/big.bytes", {body, {}, true, {}, nullptr});
    // By default SIGXFSZ ends the process. Ignored, it lets the write past the limit return an
    // error that the transfer can report.
    auto old = signal(SIGXFSZ, SIG_IGN);
    rlimit saved{};
    getrlimit(RLIMIT_FSIZE, &saved);
    rlimit small = saved;
    // Only the soft limit is lowered, as a process may raise that again up to its hard limit
    // without privileges.
    small.rlim_cur = 8 * 1024;
    setrlimit(RLIMIT_FSIZE, &small);
    auto req = Send("big.bytes", body);
    bool done = Finish(req);
    // The limit and the signal handler are process-wide, so both are restored before the first
    // ASSERT, which would leave the function and pass them on to later tests.
    setrlimit(RLIMIT_FSIZE, &saved);
    signal(SIGXFSZ, old);
    ASSERT_TRUE(done);
    ASSERT_TRUE(req->isHttpError());
    // The path in the error is the temporary file's, because the body is written there before the
    // target is touched.
    EXPECT_NE(req->error().find("cannot write '" + StreamTransfer::TempPathFor(Saved("big.bytes").string()) + "'"),
              std::string::npos) << req->error();
    EXPECT_NE(req->error().find("File too large"), std::string::npos) << req->error();
    EXPECT_FALSE(std::filesystem::exists(Saved("big.bytes")));
    EXPECT_FALSE(std::filesystem::exists(StreamTransfer::TempPathFor(Saved("big.bytes").string())));
}

TEST_F(Transfer, PoolReusesObjectsAndDropsTimedOutOnes) {
    std::string body = "pooled";
    server.Add("/cdn/p.bytes", {body, {}, true, {}, nullptr});
    auto req = Send("p.bytes", body);
    ASSERT_TRUE(Finish(req));
    req->Dispose();
    EXPECT_EQ(HovaHttpAsync::PoolSize(), 1u);
    auto again = HovaHttpAsync::Get(server.Url("/cdn/other"), 7);
    // `req` still owns the object after Dispose, so equal addresses mean real reuse and not a new
    // object placed in freed memory.
    EXPECT_EQ(again.get(), req.get());
    EXPECT_EQ(again->url(), server.Url("/cdn/other"));
    // A reused object starts afresh, with all three retries and not done.
    EXPECT_EQ(again->Reconnect(), 3);
    EXPECT_FALSE(again->isDone());
    EXPECT_EQ(HovaHttpAsync::PoolSize(), 0u);
}

TEST_F(Transfer, TwoWatchdogCancelsGiveUpAndTheObjectLeavesThePool) {
    server.Add("/cdn/stall.bytes", {"never", {Fault::Stall}, true, {}, nullptr});
    std::vector<int> reasons;
    // The 30-second timeout keeps the transfer's own limit out of the way, so the attempts end
    // through TimeoutCancel.
    auto req = Send("stall.bytes", "never", 30);
    req->SetHooks({[&](int r) { reasons.push_back(r); }, nullptr});
    // Waits for the request to reach the server, so that the cancel hits an attempt in progress.
    ASSERT_TRUE(UntilReal([&] { return server.RequestCount("/cdn/stall.bytes") == 1; }));
    req->TimeoutCancel();
    EXPECT_FALSE(req->isHttpError());
    // The cancelled attempt is retried 200 ms later.
    ASSERT_TRUE(UntilReal([&] { return server.RequestCount("/cdn/stall.bytes") == 2; }));
    EXPECT_EQ(req->Reconnect(), 2);
    // The second cancel is final although two retries are left: cancels have a lower limit than
    // ordinary failures.
    req->TimeoutCancel();
    EXPECT_TRUE(req->isHttpError());
    EXPECT_TRUE(req->timeoutError());
    EXPECT_EQ(reasons, (std::vector<int>{1, 1}));
    // Gives a third request the chance to appear before the count is checked.
    Frames(60);
    EXPECT_EQ(server.RequestCount("/cdn/stall.bytes"), 2u);
    req->Dispose();
    // Unlike a finished request, one that timed out is not put back by Dispose.
    EXPECT_EQ(HovaHttpAsync::PoolSize(), 0u);
    server.Stop();
}

TEST_F(Transfer, FinalFailureAsksTheEngineToSlowDownOnce) {
    server.Add("/cdn/gone.bytes", {"x", {Fault::NotFoundHtml}, true, {}, nullptr});
    std::vector<int> reasons;
    int finished = 0;
    auto req = Send("gone.bytes", "x");
    req->SetHooks({[&](int r) { reasons.push_back(r); }, [&] { ++finished; }});
    ASSERT_TRUE(Finish(req));
    EXPECT_EQ(req->Attempts(), 4);
    // The first hook hears nothing about the three retries and gets a single call, with 3, when
    // the request gives up.
    EXPECT_EQ(reasons, (std::vector<int>{3}));
    // The second hook stays silent on failure.
    EXPECT_EQ(finished, 0);
}

TEST_F(Transfer, TextFormShowsSizeProgressStageTimeAndRetries) {
    std::string body(2048, 'a');
    server.Add("/cdn/t.bytes", {body, {}, true, {}, nullptr});
    auto req = Send("t.bytes", body);
    ASSERT_TRUE(Finish(req));
    // Moves the clock by what is missing: if 0.4 s have passed since st(), it advances 2.1 s.
    clock->Advance(2.5 - (clock->Now() - req->st()));  // exactly 2.5 s since the attempt was sent
    // 2048 bytes show as 2.00 KB, and the closing 3 is the number of retries left, none having
    // been used.
    EXPECT_EQ(req->ToString(), "(s:2.00 KB,p:1.00,st:4, 2.50s,3)");
}

TEST_F(Transfer, EntryWithoutAUsableHashIsNeverFetched) {
    server.Add("/cdn/n.bytes", {"body", {}, true, {}, nullptr});
    for (const char* hash : {"", "not-hex!", "zz"}) {
        SCOPED_TRACE(hash);
        auto req = HovaHttpAsync::Get(server.Url("/cdn/n.bytes"), 5);
        // The size 4 matches the body, so the hash is the only reason to refuse.
        req->SendWebRequest("n.bytes", Saved("n.bytes").string(), 4, hash);
        // The refusal comes inside SendWebRequest, before any frame has run, and is final without
        // retries.
        EXPECT_TRUE(req->isHttpError());
        EXPECT_EQ(req->error(), std::string("the entry of 'n.bytes' names no usable hash: '") + hash + "'");
        req->Dispose();
    }
    Frames(10);
    EXPECT_EQ(server.RequestCount("/cdn/n.bytes"), 0u);
    EXPECT_FALSE(std::filesystem::exists(Saved("n.bytes")));
}

}  // namespace
