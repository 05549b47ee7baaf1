/*
 * Drives retrying HTTP requests against a local test server and checks how many attempts are made,
 * what result or error remains and what is logged. Most tests build a request with a recording
 * factory, start it as a routine on a host behaviour and step frames until a flag set after the
 * routine's last await turns true. Engine time stands still in those frames, so a time-out comes
 * only when a test advances the clock; the blocking test installs a steady clock instead. The
 * recorded list shares ownership of the attempts, so they can be inspected after the request has
 * let go of them.
 */
#include "resources/RetryableRequest.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "platform/engine/GameObject.h"
#include "platform/engine/Time.h"
#include "resources/Encryption.h"
#include "tests/support/EngineFixture.h"
#include "tests/support/HttpTestServer.h"
#include "tests/support/LogCapture.h"
#include "tests/support/ZipWriter.h"

namespace {

using Engine::Routine;
using Engine::WebRequest;
using Kelo::RequestFactory;
using Kelo::RetryableRequest;
using KeloTest::HttpTestServer;
using Requests = std::vector<std::shared_ptr<WebRequest>>;
using Strings = std::vector<std::string>;
using ::testing::HasSubstr;

// Adds nothing to the base; it gives the tests a concrete behaviour to start and stop routines on.
struct Host : Engine::Behaviour {};

// Takes the shared pointer by value, so the coroutine itself keeps the request alive while it is
// suspended. The flag is written only after the awaited start returns, so a stopped routine leaves
// it false; what it points to must outlive the routine.
Routine RunToEnd(std::shared_ptr<RetryableRequest> request, bool* ended) {
    co_await request->Start();
    *ended = true;
}

// The plain factory's request, remembered so a test can watch each attempt.
RequestFactory Recording(Requests* made) {
    // The lambda holds only a pointer to the caller's list, so that list must stay alive as long
    // as the factory may be called.
    return [made](const std::string& url) {
        auto request = WebRequest::Get(url);
        made->push_back(request);
        return request;
    };
}

// A bundle file: a zip archive of asset path → content, built with libzip.
std::string MakeBundle(const KeloTest::Entries& entries) {
    auto bytes = KeloTest::MakeZip(entries);
    // The size is passed explicitly because an archive may contain zero bytes, at which a C string
    // would end.
    return std::string(reinterpret_cast<const char*>(bytes.data()), bytes.size());
}

// The two lines expected after a final failure, in this order. Tests compare them with the whole
// error log, so an extra line for an earlier attempt would fail the check.
Strings FailureLines(const std::string& url, const std::string& error) {
    return {"[RetryableRequest] request url error : " + url, "[RetryableRequest] error : " + error};
}

class RetryableRequestTest : public KeloTest::EngineTest {
protected:
    void SetUp() override {
        EngineTest::SetUp();
        host = &Engine::GameObject::Create("host").AddComponent<Host>();
    }
    void TearDown() override {
        // Bundles are unloaded while the engine is still up, so the base teardown has to come
        // last.
        Engine::AssetBundle::UnloadAllAssetBundles(true);
        EngineTest::TearDown();
    }
    void Run(const std::shared_ptr<RetryableRequest>& request) {
        // Cleared first, so one test can run several requests in turn. The routine runs at once up
        // to its first suspension, so the flag may already be true when this method returns.
        ended = false;
        host->StartRoutine(RunToEnd(request, &ended));
    }
    // Frames with engine time standing still; the short real sleep only lets the sockets move.
    bool FramesUntil(const std::function<bool()>& done, int maxFrames = 4000) {
        for (int i = 0; i < maxFrames; ++i) {
            // Checked before stepping, so a condition that already holds costs no frame; the check
            // after the loop covers the last frame. With the default limit the wait gives up after
            // 4000 frames, at least four seconds of real time.
            if (done()) return true;
            Step(0);
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return done();
    }
    bool RunsToEnd() { return FramesUntil([this] { return ended; }); }

    KeloTest::LogCapture log;
    HttpTestServer server;
    Host* host = nullptr;
    bool ended = false;
};

struct RetryCase {
    const char* name;
    int failures;  // HTTP 503 answers before the payload
    // The total number of attempts, the first included: with 3 failures and 3 here, every attempt
    // gets a 503 and no fourth is sent.
    int retryTimes;
    bool done;
    size_t attempts;
};

TEST_F(RetryableRequestTest, RetriesFailedAttemptsAndLogsOnlyTheLast) {
    const RetryCase cases[] = {
        {"first attempt succeeds", 0, 3, true, 1},
        {"http error then success", 1, 3, true, 2},
        {"two errors then success", 2, 3, true, 3},
        {"three errors", 3, 3, false, 3},
        {"more errors than attempts", 5, 2, false, 2},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        log.Clear();
        // Each case gets its own path, because requests are counted per path and an earlier case
        // would add to the count.
        auto path = "/bundle" + std::to_string(n++) + ".pack";
        server.Route(path, server.FailThen(c.failures, 503, server.Text("payload")));
        Requests made;
        auto url = server.Url(path);
        auto request = std::make_shared<RetryableRequest>(url, c.retryTimes, 5.0f, Recording(&made));
        Run(request);
        ASSERT_TRUE(RunsToEnd());
        EXPECT_EQ(request->isDone(), c.done);
        EXPECT_EQ(made.size(), c.attempts);
        // Counted on both sides: the factory made this many requests, and this many reached the
        // server.
        EXPECT_EQ(server.RequestCount(path), c.attempts);
        if (c.done) {
            EXPECT_EQ(request->error, std::nullopt);
            EXPECT_EQ(request->getText(), "payload");
            EXPECT_TRUE(log.Errors().empty());
        } else {
            // The error reported is that of the final attempt, and a failed request offers neither
            // text nor bytes, even though the server did answer.
            const auto& last = made.back()->Error();
            EXPECT_THAT(last, HasSubstr("503"));
            EXPECT_EQ(request->error, last);
            EXPECT_EQ(request->getText(), std::nullopt);
            EXPECT_EQ(request->getBytes(), std::nullopt);
            EXPECT_EQ(log.Errors(), FailureLines(url, last));
        }
    }
}

TEST_F(RetryableRequestTest, NetworkErrorsUseEveryAttempt) {
    int closedPort = 0;
    {
        // This server lives only inside the block. Its port is known to have been usable and
        // nothing listens there afterwards, so connecting fails below the HTTP level.
        HttpTestServer gone;
        closedPort = gone.Port();
    }
    auto url = "http://127.0.0.1:" + std::to_string(closedPort) + "/game/core.pack";
    Requests made;
    auto request = std::make_shared<RetryableRequest>(url, 3, 5.0f, Recording(&made));
    Run(request);
    ASSERT_TRUE(RunsToEnd());
    EXPECT_FALSE(request->isDone());
    ASSERT_EQ(made.size(), 3u);
    for (const auto& attempt : made) EXPECT_TRUE(attempt->IsNetworkError());
    ASSERT_TRUE(request->error.has_value());
    EXPECT_THAT(*request->error, HasSubstr(url));
    EXPECT_EQ(log.Errors(), FailureLines(url, made.back()->Error()));
}

TEST_F(RetryableRequestTest, NoAttemptsLeftEndsAtOnce) {
    // With zero or a negative count the factory is never called. The request then ends neither
    // done nor with an error, so a caller that looks only at the error would miss that nothing was
    // fetched.
    for (int retryTimes : {0, -1}) {
        SCOPED_TRACE(retryTimes);
        Requests made;
        auto request = std::make_shared<RetryableRequest>(server.Url("/x"), retryTimes, 5.0f, Recording(&made));
        Run(request);
        EXPECT_TRUE(ended);  // inside the start, before any frame
        EXPECT_TRUE(made.empty());
        EXPECT_FALSE(request->isDone());
        EXPECT_EQ(request->error, std::nullopt);
    }
    EXPECT_EQ(server.Requests().size(), 0u);
    EXPECT_TRUE(log.Lines().empty());
}

TEST_F(RetryableRequestTest, IdleTimeOutAbandonsTheAttemptWithoutRetrying) {
    server.Route("/stall", server.Stall());
    Requests made;
    auto request = std::make_shared<RetryableRequest>(server.Url("/stall"), 3, 5.0f, Recording(&made));
    Run(request);
    // The clock may move only once the server has seen the request; otherwise the time-out would
    // not be tested on an attempt in flight.
    ASSERT_TRUE(FramesUntil([&] { return server.RequestCount("/stall") == 1; }));

    clock->Advance(5.0);  // exactly the time-out: not more than it
    Step(0);
    EXPECT_FALSE(ended);
    // Idle time is now 5.01 seconds against a limit of 5, so the strict comparison holds.
    clock->Advance(0.01);
    Step(0);
    EXPECT_TRUE(ended);
    EXPECT_EQ(request->error, "timeout");
    EXPECT_FALSE(request->isDone());
    // Two attempts were still left, but a time-out ends the whole request, and it is not logged as
    // an error.
    EXPECT_EQ(made.size(), 1u);
    EXPECT_TRUE(log.Errors().empty());
    Step(0);  // the abandoned attempt is aborted, not left downloading
    ASSERT_TRUE(made[0]->IsDone());
    EXPECT_THAT(made[0]->Error(), HasSubstr("Request aborted"));
}

TEST_F(RetryableRequestTest, ASlowDownloadThatKeepsReceivingNeverTimesOut) {
    auto gate = std::make_shared<HttpTestServer::Gate>();
    std::string body;
    // 512 letters repeating every 26. Since 64 is no multiple of 26, neighbouring chunks start
    // with different letters (a, m, y and so on), so a swapped or lost chunk shows in the final
    // comparison.
    for (int i = 0; i < 8 * 64; ++i) body += static_cast<char>('a' + i % 26);
    server.Route("/slow", server.Gated(body, 64, gate));
    Requests made;
    auto request = std::make_shared<RetryableRequest>(server.Url("/slow"), 3, 5.0f, Recording(&made));
    Run(request);
    // Waits for the response headers, so that the loop below measures only the gaps between pieces
    // of the body.
    ASSERT_TRUE(FramesUntil([&] { return !made.empty() && made[0]->ResponseCode() == 200; }));
    for (size_t chunk = 1; chunk <= 8; ++chunk) {
        SCOPED_TRACE(chunk);
        clock->Advance(4.0);  // 32 seconds in all, never 5 without new bytes
        Step(0);
        ASSERT_FALSE(ended);
        // Lets one more chunk of 64 bytes through. Waiting until it has arrived before the next
        // advance is what restarts the idle time; without that, the second 4 seconds would make 8
        // and pass the limit.
        gate->Release();
        ASSERT_TRUE(FramesUntil([&] { return made[0]->DownloadedBytes() == chunk * 64 || made[0]->IsDone(); }));
    }
    ASSERT_TRUE(RunsToEnd());
    EXPECT_TRUE(request->isDone());
    EXPECT_EQ(request->error, std::nullopt);
    EXPECT_EQ(request->getText(), body);
    EXPECT_EQ(made.size(), 1u);
}

TEST_F(RetryableRequestTest, StoppingTheRoutineAbortsTheAttempt) {
    server.Route("/stall", server.Stall());
    Requests made;
    auto request = std::make_shared<RetryableRequest>(server.Url("/stall"), 3, 5.0f, Recording(&made));
    Run(request);
    ASSERT_TRUE(FramesUntil([&] { return server.RequestCount("/stall") == 1; }));
    // Cuts the routine at its await, so the line that sets the flag is never reached; one more
    // frame then shows the transfer aborted.
    host->StopAllRoutines();
    Step(0);
    EXPECT_FALSE(ended);
    ASSERT_EQ(made.size(), 1u);
    EXPECT_TRUE(made[0]->IsDone());
    EXPECT_THAT(made[0]->Error(), HasSubstr("Request aborted"));
}

TEST_F(RetryableRequestTest, DisposeFreesTheFinishedRequest) {
    server.Route("/v.txt", server.Text("1.0.0"));
    Requests made;
    auto request = std::make_shared<RetryableRequest>(server.Url("/v.txt"), 3, 5.0f, Recording(&made));
    Run(request);
    ASSERT_TRUE(RunsToEnd());
    ASSERT_TRUE(request->getBytes().has_value());
    // The five characters of "1.0.0", with no terminator counted.
    EXPECT_EQ(request->getBytes()->size(), 5u);

    request->Dispose();
    EXPECT_FALSE(request->isDone());
    EXPECT_EQ(request->getBytes(), std::nullopt);
    EXPECT_EQ(request->getText(), std::nullopt);
    // The list still shares ownership of this attempt, so empty bytes show that disposing released
    // the payload itself and not just a reference to it.
    EXPECT_TRUE(made[0]->Bytes().empty());
    // the factory went with it: a second start sends nothing
    Run(request);
    EXPECT_TRUE(ended);
    EXPECT_EQ(made.size(), 1u);
}

TEST_F(RetryableRequestTest, AssetBundleRequestsHandOverTheDownloadedBundle) {
    const std::string asset = "assets/game/config/cfg_item.bytes";
    server.Route("/cfg.pack", server.Text(MakeBundle({{asset, "item table"}}), "application/octet-stream"));
    // This request is built for a bundle download, so the engine's download yields the bundle
    // directly and no deciphering is asked for.
    auto request = RetryableRequest::AssetBundle(server.Url("/cfg.pack"), 3, 5.0f);
    EXPECT_FALSE(request->getAssetBundle(false));  // nothing finished yet
    Run(request);
    ASSERT_TRUE(RunsToEnd());
    ASSERT_TRUE(request->isDone());
    auto bundle = request->getAssetBundle(false);
    ASSERT_TRUE(bundle);
    EXPECT_EQ(bundle->GetAllAssetNames(), Strings{asset});
    EXPECT_TRUE(request->getAssetBundle(false) == bundle);  // the same bundle, not a second open

    // a plain request carries no asset-bundle download
    auto plain = RetryableRequest::Get(server.Url("/cfg.pack"), 3, 5.0f);
    Run(plain);
    ASSERT_TRUE(RunsToEnd());
    ASSERT_TRUE(plain->isDone());
    EXPECT_FALSE(plain->getAssetBundle(false));
    EXPECT_TRUE(log.Errors().empty());
}

TEST_F(RetryableRequestTest, SecurityModeDeciphersTheDownloadBeforeOpeningIt) {
    const std::string asset = "assets/toolgen/corescripts/main.bytes";
    auto plain = MakeBundle({{asset, "return {}"}});
    std::vector<std::byte> stored(plain.size());
    std::memcpy(stored.data(), plain.data(), plain.size());
    // Works in place on the byte buffer, hence the copy: the plain archive is still needed for the
    // comparison below.
    Kelo::Encryption::Encrypt(stored);
    std::string storedText(reinterpret_cast<const char*>(stored.data()), stored.size());
    // If enciphering changed nothing, the bundle would open without being deciphered and the test
    // would prove nothing.
    ASSERT_NE(storedText, plain);
    server.Route("/game/core.pack", server.Text(storedText, "application/octet-stream"));
    server.Route("/junk.pack", server.Text(std::string(64, 'j'), "application/octet-stream"));

    auto request = RetryableRequest::Get(server.Url("/game/core.pack"), 3, 5.0f);
    Run(request);
    ASSERT_TRUE(RunsToEnd());
    // A plain download suffices here: with the flag set, the bundle is opened from the deciphered
    // bytes.
    auto bundle = request->getAssetBundle(true);
    ASSERT_TRUE(bundle);
    EXPECT_EQ(bundle->GetAllAssetNames(), Strings{asset});
    auto downloaded = request->getBytes();
    ASSERT_TRUE(downloaded.has_value());
    // The request still returns the bytes as they were sent, so opening the bundle did not
    // decipher its stored download in place.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(downloaded->data()), downloaded->size()), storedText);

    auto junk = RetryableRequest::Get(server.Url("/junk.pack"), 3, 5.0f);
    Run(junk);
    ASSERT_TRUE(RunsToEnd());
    // The transfer itself succeeds; only opening 64 bytes that form no archive fails. Callers must
    // therefore check the bundle as well as the done state.
    ASSERT_TRUE(junk->isDone());
    EXPECT_FALSE(junk->getAssetBundle(true));
    EXPECT_FALSE(log.Errors().empty());  // the engine says why it could not open
}

TEST_F(RetryableRequestTest, RunBlockingMakesTheSameAttemptsOnTheCallingThread) {
    // a blocking transfer reads real time, so this test runs on the steady clock
    Engine::Time::SetClock(std::make_shared<Engine::SteadyClock>());
    struct Case {
        const char* name;
        const char* path;
        float timeout;
        bool done;
        size_t attempts;
        // A function, because the expected text may come from the last attempt, which exists only
        // after the run.
        std::function<std::string(const Requests&)> error;  // none when empty
        bool logged;
    };
    server.Route("/flaky", server.FailThen(1, 503, server.Text("ok")));
    // A 404 is retried like any other HTTP error, so this path takes all three attempts.
    server.Route("/gone", server.Status(404));
    server.Route("/stall", server.Stall());
    const Case cases[] = {
        {"failure then success", "/flaky", 5.0f, true, 2, nullptr, false},
        {"every attempt fails", "/gone", 5.0f, false, 3, [](const Requests& m) { return m.back()->Error(); }, true},
        {"stalls", "/stall", 0.3f, false, 1, [](const Requests&) { return std::string("timeout"); }, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        log.Clear();
        Requests made;
        auto url = server.Url(c.path);
        // Lives on the stack: no routine holds on to it, since the blocking run has finished when
        // it returns.
        RetryableRequest request(url, 3, c.timeout, Recording(&made));
        request.RunBlocking();
        EXPECT_EQ(request.isDone(), c.done);
        EXPECT_EQ(made.size(), c.attempts);
        if (c.error) {
            EXPECT_EQ(request.error, c.error(made));
        } else {
            EXPECT_EQ(request.error, std::nullopt);
            EXPECT_EQ(request.getText(), "ok");
        }
        // The last attempt is read only for the case that logs. The time-out case sets an error
        // yet expects an empty error log.
        EXPECT_EQ(log.Errors(), c.logged ? FailureLines(url, made.back()->Error()) : Strings{});
    }
}

}  // namespace
