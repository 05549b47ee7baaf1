/*
 * Drives web requests against a local test server and against files on disk, and checks their
 * flags, bytes, headers and progress. A request is built, optionally configured, then sent;
 * afterwards frames are run until it reports done, because completion is delivered by the frame
 * pump and not by the sending call. SendBlocking is the exception and finishes without frames.
 * Failures are told apart as HTTP errors, where an error status was answered, and network errors,
 * which also cover aborts, timeouts, refused sinks and unreadable files. The last tests cover
 * library loading in a separate process and awaiting a request from a routine.
 */
#include "platform/net/WebRequest.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/engine/GameObject.h"
#include "platform/engine/Routine.h"
#include "platform/engine/Time.h"
#include "tests/net/NetTestSupport.h"
#include "tests/support/HttpTestServer.h"

namespace {

using Engine::WebRequest;
using KeloTest::HttpTestServer;
using KeloTest::NetFrame;
using KeloTest::RunNetFramesUntil;
using KeloTest::TempDir;
using ::testing::HasSubstr;
using ::testing::Not;

// Returns repeat times 256 bytes that include zero and values above 127, so a body cut at a zero
// byte or altered as text would fail the comparison.
std::string AllByteValues(size_t repeat) {
    std::string s;
    for (size_t r = 0; r < repeat; ++r)
        for (int b = 0; b < 256; ++b) s += static_cast<char>(b);
    return s;
}

// The length comes from the span, so zero bytes inside the body are kept.
std::string AsString(std::span<const std::byte> bytes) {
    return std::string(reinterpret_cast<const char*>(bytes.data()), bytes.size());
}

// Sends `request` and runs frames until it is done.
void SendAndFinish(const std::shared_ptr<WebRequest>& request) {
    request->SendWebRequest();
    // A failed ASSERT leaves only this helper. The calling test goes on, so its own checks may
    // fail as well after a request that never finished.
    ASSERT_TRUE(RunNetFramesUntil([&] { return request->IsDone(); })) << "never finished: " << request->Url();
}

// The body and contentType are both what the server is told to answer and what the request must
// hold at the end.
struct GetCase {
    const char* name;
    const char* path;
    std::string body;
    std::string contentType;
};

TEST(WebRequestGet, KeepsTheBodyAsTextAndBytes) {
    HttpTestServer server;
    const GetCase cases[] = {
        {"text", "/hello", "hello, world", "text/plain; charset=utf-8"},
        {"binary", "/bin", AllByteValues(40), "application/octet-stream"},
        {"empty", "/empty", "", "text/plain"},
        {"redirected", "/old", "moved here", "text/plain"},
    };
    for (const auto& c : cases) server.Route(c.path, server.Text(c.body, c.contentType));
    // This replaces the plain answer that the loop above has just set for "/old". The expected
    // body and type of the "redirected" row then come from "/new".
    server.Route("/old", server.Redirect("/new"));
    server.Route("/new", server.Text("moved here"));

    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto request = WebRequest::Get(server.Url(c.path));
        // Progress is -1 until the request is sent, which separates "not started" from the 0 of a
        // request still waiting for bytes.
        EXPECT_EQ(request->DownloadProgress(), -1.0f);
        SendAndFinish(request);
        EXPECT_FALSE(request->IsHttpError());
        EXPECT_FALSE(request->IsNetworkError());
        EXPECT_EQ(request->Error(), "");
        EXPECT_EQ(request->ResponseCode(), 200);
        EXPECT_EQ(request->Text(), c.body);
        EXPECT_EQ(AsString(request->Bytes()), c.body);
        EXPECT_EQ(request->DownloadedBytes(), c.body.size());
        EXPECT_EQ(request->DownloadProgress(), 1.0f);
        EXPECT_EQ(request->Progress(), 1.0f);
        // Header names are looked up without regard to case. For the redirected row these are the
        // headers of the final answer, so Content-Length is 10, the size of "moved here".
        EXPECT_EQ(request->GetResponseHeader("CONTENT-TYPE"), c.contentType);
        EXPECT_EQ(request->GetResponseHeader("Content-Length"), std::to_string(c.body.size()));
    }
    // Of all the rows, just the redirected one reaches "/new", and the redirect is followed once.
    EXPECT_EQ(server.RequestCount("/new"), 1u);
}

TEST(WebRequestGet, AssetBundleVariantHandsTheBytesOver) {
    HttpTestServer server;
    // The body is 4 + 8 * 256 = 2052 bytes.
    std::string bundle = "PK\x03\x04" + AllByteValues(8);
    server.Route("/game/core.pack", server.Text(bundle, "application/octet-stream"));
    auto request = WebRequest::GetAssetBundle(server.Url("/game/core.pack"));
    EXPECT_EQ(request->GetKind(), WebRequest::Kind::AssetBundle);
    SendAndFinish(request);
    ASSERT_FALSE(request->IsNetworkError()) << request->Error();
    // Taking the bytes empties the request's buffer, but DownloadedBytes still reports the 2052
    // that arrived.
    auto bytes = request->TakeBytes();
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(bytes.data()), bytes.size()), bundle);
    EXPECT_TRUE(request->Bytes().empty());
    EXPECT_EQ(request->DownloadedBytes(), bundle.size());
}

TEST(WebRequestGet, ReadsFileUrls) {
    TempDir dir;
    std::string content = AllByteValues(12);
    auto file = WriteFile(dir, "content/version.txt", content).string();
    // the host joins "file:///" with an absolute folder, which gives four slashes
    for (const auto& url : {"file://" + file, "file:///" + file}) {
        SCOPED_TRACE(url);
        auto request = WebRequest::Get(url);
        SendAndFinish(request);
        EXPECT_FALSE(request->IsNetworkError()) << request->Error();
        EXPECT_FALSE(request->IsHttpError());
        // A file has no HTTP status, so the code stays 0 even on success.
        EXPECT_EQ(request->ResponseCode(), 0);
        EXPECT_EQ(AsString(request->Bytes()), content);
        EXPECT_EQ(request->DownloadedBytes(), content.size());
        EXPECT_EQ(request->DownloadProgress(), 1.0f);
    }
}

// One row describes one failing request. When httpError is false the loop expects a network error
// instead, so each row stands for exactly one of the two flags. An HTTP error keeps the body the
// server sent with it, while the network errors here keep none.
struct FailureCase {
    const char* name;
    std::function<std::string()> url;
    bool httpError;
    long responseCode;
    std::vector<std::string> errorHas;
    std::string errorLacks;  // never shown in the error text
    std::string body;        // what the failed request keeps
};

TEST(WebRequestGet, FailuresRaiseTheRightFlagWithWhatAndWhere) {
    HttpTestServer server;
    server.Route("/boom", server.Status(500, "server says boom"));
    server.Route("/to-disk", server.Redirect("file:///etc/hostname"));
    TempDir dir;
    int closedPort = 0;
    {
        // This server exists just long enough to learn a port. Once it is destroyed nothing
        // listens there, so a request to that port is refused.
        HttpTestServer gone;
        closedPort = gone.Port();
    }
    auto closed = "http://127.0.0.1:" + std::to_string(closedPort) + "/v.txt";
    auto missingFile = FileUrl(dir, "no/such/file.txt");

    // The error text must name the address without its private parts: "/missing?token=secret" is
    // shown as "/missing", and "user:pw@" is dropped. The redirect to a file address is a network
    // error, yet it keeps the 302 that was received before the request stopped.
    const FailureCase cases[] = {
        {"not found", [&] { return server.Url("/missing?token=secret"); }, true, 404,
         {"HTTP/1.1 404 Not Found", "GET " + server.Url("/missing") + ")"}, "secret", "not found: /missing"},
        {"server error", [&] { return server.Url("/boom"); }, true, 500, {"500 Internal Server Error", "/boom"}, "",
         "server says boom"},
        {"connection refused", [&] { return closed; }, false, 0, {closed}, "", ""},
        {"missing file", [&] { return missingFile; }, false, 0, {missingFile, "no/such/file.txt"}, "", ""},
        {"unsupported scheme", [] { return std::string("ftp://127.0.0.1/x"); }, false, 0, {"ftp://127.0.0.1/x"}, "", ""},
        {"credentials kept out of the text", [&] { return "http://user:pw@127.0.0.1:" + std::to_string(closedPort) + "/a"; },
         false, 0, {"http://127.0.0.1:" + std::to_string(closedPort) + "/a"}, "pw", ""},
        {"redirect to the local disk", [&] { return server.Url("/to-disk"); }, false, 302, {"/to-disk"}, "", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto request = WebRequest::Get(c.url());
        SendAndFinish(request);
        EXPECT_EQ(request->IsHttpError(), c.httpError);
        EXPECT_EQ(request->IsNetworkError(), !c.httpError);
        EXPECT_EQ(request->ResponseCode(), c.responseCode);
        for (const auto& part : c.errorHas) EXPECT_THAT(request->Error(), HasSubstr(part));
        // An empty text is contained in every string, so without this test the rows that have
        // nothing to hide would fail.
        if (!c.errorLacks.empty()) {
            EXPECT_THAT(request->Error(), Not(HasSubstr(c.errorLacks)));
        }
        EXPECT_EQ(request->Text(), c.body);
    }
}

TEST(WebRequestGet, TimeOutEndsAStalledTransferAsNetworkError) {
    struct Case {
        const char* name;
        const char* path;
        uint64_t bytesBeforeStall;
    };
    HttpTestServer server;
    server.Route("/silent", server.Stall());
    // The answer is 4000 bytes long but stops after 1500, so the timeout strikes in the middle of
    // a body.
    server.Route("/half", server.StallAfter(std::string(4000, 'x'), 1500));
    for (const auto& c : {Case{"nothing sent", "/silent", 0}, Case{"stalls half way", "/half", 1500}}) {
        SCOPED_TRACE(c.name);
        auto request = WebRequest::Get(server.Url(c.path));
        request->SetTimeout(1);
        SendAndFinish(request);
        EXPECT_TRUE(request->IsNetworkError());
        EXPECT_FALSE(request->IsHttpError());
        EXPECT_THAT(request->Error(), HasSubstr("timed out"));
        EXPECT_THAT(request->Error(), HasSubstr(c.path));
        // The count of received bytes survives the failure: 0 for the silent route and 1500 for
        // the half-sent one.
        EXPECT_EQ(request->DownloadedBytes(), c.bytesBeforeStall);
    }
}

TEST(WebRequestProgress, FollowsTheBytesReceived) {
    HttpTestServer server;
    auto gate = std::make_shared<HttpTestServer::Gate>();
    std::string body = AllByteValues(4);  // 1024 bytes, four chunks of 256
    server.Route("/gated", server.Gated(body, 256, gate));
    auto request = WebRequest::Get(server.Url("/gated"));
    request->SendWebRequest();
    // Waits until the answer's headers have arrived while the gate still holds back the body. Only
    // then does a progress of 0 mean a known length with nothing received.
    ASSERT_TRUE(RunNetFramesUntil([&] { return request->ResponseCode() == 200 || !request->GetResponseHeader("Content-Length").empty(); }));
    EXPECT_EQ(request->DownloadProgress(), 0.0f);

    for (size_t chunks : {1u, 3u}) {
        SCOPED_TRACE(chunks);
        // Release adds to what has already gone out, so the passes release 1 - 0 = 1 and 3 - 1 = 2
        // chunks. That makes 256 and then 768 of 1024 bytes, or progress 0.25 and 0.75.
        gate->Release(chunks - gate->ChunksSent());
        ASSERT_TRUE(RunNetFramesUntil([&] { return request->DownloadedBytes() == chunks * 256; }));
        // One more frame shows that the values hold still while the gate is closed and that the
        // request does not finish early.
        NetFrame();
        EXPECT_FALSE(request->IsDone());
        EXPECT_EQ(request->DownloadedBytes(), chunks * 256);
        EXPECT_FLOAT_EQ(request->DownloadProgress(), static_cast<float>(chunks) / 4);
        EXPECT_FLOAT_EQ(request->Progress(), static_cast<float>(chunks) / 4);
    }
    // Lets the fourth chunk through, which completes the announced length.
    gate->ReleaseAll();
    ASSERT_TRUE(RunNetFramesUntil([&] { return request->IsDone(); }));
    EXPECT_EQ(request->Text(), body);
    EXPECT_EQ(request->DownloadProgress(), 1.0f);
}

TEST(WebRequestProgress, UnknownLengthCountsBytesAndKeepsProgressAtZero) {
    HttpTestServer server;
    std::string body = AllByteValues(6);
    // The 1536 bytes leave as seven chunks of 200 and one of 136. With no length announced there
    // is no total to divide by, so progress stays at 0 until the end.
    server.Route("/chunked", server.Trickle(body, {.chunkSize = 200, .delay = std::chrono::milliseconds(5), .announceLength = false}));
    auto request = WebRequest::Get(server.Url("/chunked"));
    request->SendWebRequest();
    uint64_t lastBytes = 0;
    bool monotonic = true, progressStayedZero = true;
    // The predicate doubles as a probe that samples the request before each frame. It returns
    // before sampling once the request is done, because progress then jumps to 1 and would clear
    // progressStayedZero.
    ASSERT_TRUE(RunNetFramesUntil([&] {
        if (request->IsDone()) return true;
        monotonic = monotonic && request->DownloadedBytes() >= lastBytes;
        lastBytes = request->DownloadedBytes();
        progressStayedZero = progressStayedZero && request->DownloadProgress() == 0.0f;
        return false;
    }));
    EXPECT_TRUE(monotonic);
    EXPECT_TRUE(progressStayedZero);
    EXPECT_TRUE(request->GetResponseHeader("Content-Length").empty());
    EXPECT_EQ(request->Text(), body);
    EXPECT_EQ(request->DownloadedBytes(), body.size());
    EXPECT_EQ(request->DownloadProgress(), 1.0f);
}

TEST(WebRequestPost, SendsTheFormUrlEncodedInOrder) {
    HttpTestServer server;
    server.Route("/log", server.Text("ok"));
    const WebRequest::FormFields fields = {
        {"logStr", R"({"uid":"","serverId":0})"},
        {"a b", "x&y=z+%"},
        {"empty", ""},
        {"utf8", "\xC3\xA9"},
    };
    // A space becomes "+", so a real plus sign has to become %2B. The fields keep their order, and
    // one without a value still sends its name and the equals sign.
    const std::string expected =
        "logStr=%7B%22uid%22%3A%22%22%2C%22serverId%22%3A0%7D&a+b=x%26y%3Dz%2B%25&empty=&utf8=%C3%A9";
    EXPECT_EQ(WebRequest::EncodeForm(fields), expected);

    auto request = WebRequest::Post(server.Url("/log"), fields);
    SendAndFinish(request);
    ASSERT_FALSE(request->IsNetworkError()) << request->Error();
    EXPECT_EQ(request->Text(), "ok");
    auto seen = server.Requests("/log");
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].method, "POST");
    EXPECT_EQ(seen[0].Header("Content-Type"), "application/x-www-form-urlencoded");
    EXPECT_EQ(seen[0].body, expected);
    // The server decodes the form again, so each value must come back exactly as it was given.
    for (const auto& [name, value] : fields) EXPECT_EQ(seen[0].Param(name), value) << name;
}

TEST(WebRequestPost, SendsEmptyFormsAndRawBodies) {
    struct Case {
        const char* name;
        std::shared_ptr<WebRequest> request;
        std::string body, contentType;
    };
    HttpTestServer server;
    server.Route("/in", server.Text("ok"));
    // The requests are created with the table but not sent until the loop reaches them. An empty
    // form still carries the form content type.
    const Case cases[] = {
        {"empty form", WebRequest::Post(server.Url("/in"), WebRequest::FormFields{}), "", "application/x-www-form-urlencoded"},
        {"raw json", WebRequest::Post(server.Url("/in"), R"({"k":1})", "application/json"), R"({"k":1})", "application/json"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Both rows post to the same route, so the record is cleared to let the size check below
        // count one request.
        server.ClearRequests();
        SendAndFinish(c.request);
        ASSERT_FALSE(c.request->IsNetworkError()) << c.request->Error();
        auto seen = server.Requests("/in");
        ASSERT_EQ(seen.size(), 1u);
        EXPECT_EQ(seen[0].method, "POST");
        EXPECT_EQ(seen[0].body, c.body);
        EXPECT_EQ(seen[0].Header("Content-Type"), c.contentType);
    }
}

TEST(WebRequestHeaders, SendsValidHeadersAndRejectsInjection) {
    HttpTestServer server;
    server.Route("/h", server.Text("ok"));
    auto request = WebRequest::Get(server.Url("/h"));
    request->SetRequestHeader("X-Kelo", "first");
    // The name differs only in case, so this replaces the first value instead of adding a second
    // header. The server must then see one X-Kelo with "second".
    request->SetRequestHeader("x-kelo", "second");
    EXPECT_EQ(request->GetRequestHeader("X-KELO"), "second");
    SendAndFinish(request);
    auto seen = server.Requests("/h");
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].Header("X-Kelo"), "second");
    EXPECT_EQ(seen[0].headers.count("X-Kelo"), 1u);

    // A line break in a value would start another header line. The length 3 is passed explicitly
    // because the literal would otherwise end at its zero byte and the bad value would become
    // plain "a".
    const std::pair<std::string, std::string> bad[] = {
        {"Bad Name", "v"}, {"", "v"}, {"X-Ok", "a\r\nInjected: 1"}, {"X-Ok", std::string("a\0b", 3)}};
    for (const auto& [name, value] : bad) {
        auto r = WebRequest::Get(server.Url("/h"));
        // The exception comes from setting the header, so nothing has been sent at that point.
        EXPECT_THROW(r->SetRequestHeader(name, value), std::invalid_argument) << name;
    }
}

TEST(WebRequestLifecycle, AbortCompletesOnTheNextFrame) {
    HttpTestServer server;
    server.Route("/stall", server.Stall());
    struct Case {
        const char* name;
        bool sendFirst;
    };
    for (const auto& c : {Case{"while stalled", true}, Case{"before sending", false}}) {
        SCOPED_TRACE(c.name);
        server.ClearRequests();
        auto request = WebRequest::Get(server.Url("/stall"));
        int completions = 0;
        request->Completed.Add([&](Engine::AsyncOperation&) { ++completions; });
        if (c.sendFirst) {
            request->SendWebRequest();
            // Waits until the server has the request, so that the abort meets a transfer in
            // progress and not one about to start.
            ASSERT_TRUE(RunNetFramesUntil([&] { return server.RequestCount("/stall") == 1; }));
        }
        request->Abort();
        // The abort sets the error at once, while IsDone and the Completed event wait for the next
        // frame. Code that calls Abort is therefore never re-entered by its own completion
        // handler.
        EXPECT_TRUE(request->IsNetworkError());
        EXPECT_THAT(request->Error(), HasSubstr("Request aborted"));
        EXPECT_FALSE(request->IsDone());
        EXPECT_EQ(completions, 0);
        request->SendWebRequest();  // too late: nothing is sent
        NetFrame();
        EXPECT_TRUE(request->IsDone());
        EXPECT_EQ(completions, 1);
        // A second abort after the end must not raise Completed again.
        request->Abort();
        NetFrame();
        EXPECT_EQ(completions, 1);
        // Without the first send the count stays 0, which shows that sending after an abort
        // reaches no server.
        EXPECT_EQ(server.RequestCount("/stall"), c.sendFirst ? 1u : 0u);
    }
}

TEST(WebRequestLifecycle, CompletionIsNeverRaisedInsideTheStartingCall) {
    HttpTestServer server;
    server.Route("/a", server.Text("a"));
    TempDir dir;
    WriteFile(dir, "f.txt", "file");
    // Held outside the handler so that the second request outlives the callback that creates it.
    std::shared_ptr<WebRequest> chained;
    bool chainedDoneRightAfterSend = true;
    std::vector<std::string> order;
    // The web address and the file address take different routes to completion, and both must
    // follow the same rule.
    for (const auto& url : {server.Url("/a"), FileUrl(dir, "f.txt")}) {
        SCOPED_TRACE(url);
        order.clear();
        auto request = WebRequest::Get(url);
        request->Completed.Add([&](Engine::AsyncOperation&) {
            order.push_back("first");
            // a request sent from a completion handler also completes on a later frame
            chained = WebRequest::Get(url);
            chained->Completed.Add([&](Engine::AsyncOperation&) { order.push_back("chained"); });
            chained->SendWebRequest();
            // Recorded here and checked after the loop, since this is the moment at which a
            // completion inside the call would show. The order "first", "sent", "chained" proves
            // the same for the event.
            chainedDoneRightAfterSend = chained->IsDone();
            order.push_back("sent");
        });
        request->SendWebRequest();
        EXPECT_FALSE(request->IsDone());
        EXPECT_TRUE(order.empty());
        // The chained request does not exist until the first one completes, so the pointer is
        // tested before it is used.
        ASSERT_TRUE(RunNetFramesUntil([&] { return chained && chained->IsDone(); }));
        EXPECT_FALSE(chainedDoneRightAfterSend);
        EXPECT_EQ(order, (std::vector<std::string>{"first", "sent", "chained"}));
        // Without the reset, the next pass would see this finished request and stop waiting before
        // its own had run.
        chained.reset();
    }
}

TEST(WebRequestLifecycle, SendBlockingIsDoneWhenItReturns) {
    HttpTestServer server;
    server.Route("/v.txt", server.Text("1.2.3"));
    server.Route("/stall", server.Stall());

    auto ok = WebRequest::Get(server.Url("/v.txt"));
    int completions = 0;
    ok->Completed.Add([&](Engine::AsyncOperation&) { ++completions; });
    uint64_t lastSeen = 0;
    // The callback gets the byte count so far and returns whether to go on.
    ok->SendBlocking([&](uint64_t bytes) {
        lastSeen = bytes;
        return true;
    });
    EXPECT_TRUE(ok->IsDone());
    EXPECT_EQ(completions, 1);
    EXPECT_EQ(ok->Text(), "1.2.3");
    // "1.2.3" is 5 bytes long. The last call may come before all of them have arrived, so only the
    // upper limit is checked.
    EXPECT_LE(lastSeen, 5u);

    auto stalled = WebRequest::Get(server.Url("/stall"));
    int asked = 0;
    stalled->SendBlocking([&](uint64_t bytes) {
        ++asked;
        EXPECT_EQ(bytes, 0u);
        // Returning false aborts the request, and the callback must not be asked again after that.
        return false;
    });
    EXPECT_TRUE(stalled->IsDone());
    EXPECT_TRUE(stalled->IsNetworkError());
    EXPECT_THAT(stalled->Error(), HasSubstr("Request aborted"));
    EXPECT_EQ(asked, 1);
    NetFrame();  // nothing is left for the pump to raise
    EXPECT_EQ(completions, 1);
}

TEST(WebRequestStreaming, SinkReceivesTheBodyInsteadOfTheRequest) {
    HttpTestServer server;
    std::string body = AllByteValues(64);
    server.Route("/big", server.Text(body, "application/octet-stream"));
    std::string received;
    auto request = WebRequest::Get(server.Url("/big"));
    // The sink takes over the body: the request counts the bytes but stores none, so Bytes is
    // empty while DownloadedBytes is 64 * 256 = 16384.
    request->SetBodySink([&](std::span<const std::byte> chunk) {
        received += AsString(chunk);
        return true;
    });
    SendAndFinish(request);
    EXPECT_FALSE(request->IsNetworkError()) << request->Error();
    EXPECT_EQ(received, body);
    EXPECT_TRUE(request->Bytes().empty());
    EXPECT_EQ(request->DownloadedBytes(), body.size());

    auto refused = WebRequest::Get(server.Url("/big"));
    // A sink that returns false ends the request as a network error, even though the server
    // answered properly.
    refused->SetBodySink([](std::span<const std::byte>) { return false; });
    SendAndFinish(refused);
    EXPECT_TRUE(refused->IsNetworkError());
    EXPECT_THAT(refused->Error(), HasSubstr("refused"));
}

// Local files are read without curl, so they must end the way curl ends them.
TEST(WebRequestFile, LargeFilesArriveOverSeveralFramesWithProgress) {
    TempDir dir;
    std::string content = AllByteValues(40 * 1024);  // 10 MiB, more than one frame reads
    auto url = FileUrl(dir, "big.pack");
    WriteFile(dir, "big.pack", content);
    auto request = WebRequest::GetAssetBundle(url);
    request->SendWebRequest();
    EXPECT_EQ(request->DownloadProgress(), 0.0f);
    // A single frame must read part of the file but not all of it. The size above has to stay
    // larger than one frame's share, or the next check fails because the request is already done.
    NetFrame();
    ASSERT_FALSE(request->IsDone());
    EXPECT_GT(request->DownloadProgress(), 0.0f);
    EXPECT_LT(request->DownloadProgress(), 1.0f);
    EXPECT_GT(request->DownloadedBytes(), 0u);
    EXPECT_LT(request->DownloadedBytes(), content.size());
    ASSERT_TRUE(RunNetFramesUntil([&] { return request->IsDone(); }));
    EXPECT_FALSE(request->IsNetworkError()) << request->Error();
    EXPECT_EQ(request->ResponseCode(), 0);
    EXPECT_EQ(AsString(request->Bytes()), content);
    EXPECT_EQ(request->DownloadProgress(), 1.0f);
}

TEST(WebRequestFile, SinksAbortsAndFailuresEndAsForATransfer) {
    TempDir dir;
    std::string content = AllByteValues(24 * 1024);  // 6 MiB
    WriteFile(dir, "data.bin", content);
    // A folder can be named by a file address but has no bytes to read, so it must fail like a
    // missing file.
    std::filesystem::create_directories(dir / "folder");
    struct Case {
        const char* name;
        std::string url;
        // 0: keep the body, 1: sink takes all, 2: sink refuses, 3: sink aborts its own request
        int sink;
        bool abortAfterFirstFrame;
        bool networkError;
        std::string errorHas;
        uint64_t downloaded;  // kSome: more than nothing, less than the file
        size_t bodyKept;
    };
    // All bits set, a value no real byte count here can reach, so it can mark the row whose exact
    // count depends on how much one frame reads.
    constexpr uint64_t kSome = ~uint64_t{0};
    // A chunk that the sink refuses, or during which it aborts, is not counted as downloaded,
    // hence the zeros in those rows. After an abort between frames, the bytes of the first frame
    // still count.
    const Case cases[] = {
        {"kept", FileUrl(dir, "data.bin"), 0, false, false, "", content.size(), content.size()},
        {"sink takes it", FileUrl(dir, "data.bin"), 1, false, false, "", content.size(), 0},
        {"sink refuses", FileUrl(dir, "data.bin"), 2, false, true, "refused", 0, 0},
        {"aborted from the sink", FileUrl(dir, "data.bin"), 3, false, true, "Request aborted", 0, 0},
        {"aborted between frames", FileUrl(dir, "data.bin"), 0, true, true, "Request aborted", kSome, 0},
        {"a folder", FileUrl(dir, "folder"), 0, false, true, "/folder", 0, 0},
        {"missing", FileUrl(dir, "no/such.bin"), 0, false, true, "No such file", 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto request = WebRequest::Get(c.url);
        std::string received;
        int completions = 0;
        request->Completed.Add([&](Engine::AsyncOperation&) { ++completions; });
        if (c.sink != 0) {
            // The mode is copied into the lambda, while request and received are used by reference
            // and must outlive the sends in this pass.
            request->SetBodySink([&, mode = c.sink](std::span<const std::byte> chunk) {
                if (mode == 3) request->Abort();
                if (mode == 1) received += AsString(chunk);
                // When the sink aborts it still returns true, so the expected "Request aborted"
                // has to come from the abort and cannot be mistaken for a refusal.
                return mode != 2;
            });
        }
        request->SendWebRequest();
        if (c.abortAfterFirstFrame) {
            // One frame reads part of the 6 MiB, so the abort falls between two reads.
            NetFrame();
            ASSERT_FALSE(request->IsDone());
            request->Abort();
            EXPECT_FALSE(request->IsDone());
        }
        ASSERT_TRUE(RunNetFramesUntil([&] { return request->IsDone(); }));
        EXPECT_EQ(completions, 1);
        EXPECT_EQ(request->IsNetworkError(), c.networkError) << request->Error();
        EXPECT_FALSE(request->IsHttpError());
        EXPECT_EQ(request->ResponseCode(), 0);
        if (c.networkError) {
            EXPECT_THAT(request->Error(), HasSubstr(c.errorHas));
            // The error text also carries the method and the address in brackets, for files just
            // as for transfers.
            EXPECT_THAT(request->Error(), HasSubstr("(GET " + c.url + ")"));
        } else {
            EXPECT_EQ(request->Error(), "");
        }
        if (c.downloaded == kSome) {
            EXPECT_GT(request->DownloadedBytes(), 0u);
            EXPECT_LT(request->DownloadedBytes(), content.size());
        } else {
            EXPECT_EQ(request->DownloadedBytes(), c.downloaded);
        }
        if (c.sink == 1) {
            EXPECT_EQ(received, content);
        }
        // The kept size is compared for every row but the one aborted between frames, so bodyKept
        // has no effect there.
        if (!c.abortAfterFirstFrame) {
            EXPECT_EQ(request->Bytes().size(), c.bodyKept);
        }
        // A further frame shows that a finished request is not completed a second time.
        NetFrame();
        EXPECT_EQ(completions, 1);
    }
}

TEST(WebRequestFile, SendBlockingReadsTheFileAndAsksToGoOn) {
    TempDir dir;
    std::string content = AllByteValues(1024);  // 256 KiB: several reads
    WriteFile(dir, "v.bin", content);
    // The same file is read twice, once to the end and once with the callback declining at its
    // first call.
    for (bool keepGoing : {true, false}) {
        SCOPED_TRACE(keepGoing);
        auto request = WebRequest::Get(FileUrl(dir, "v.bin"));
        std::vector<uint64_t> seen;
        request->SendBlocking([&](uint64_t bytes) {
            seen.push_back(bytes);
            return keepGoing;
        });
        EXPECT_TRUE(request->IsDone());
        EXPECT_EQ(request->IsNetworkError(), !keepGoing) << request->Error();
        if (keepGoing) {
            EXPECT_EQ(AsString(request->Bytes()), content);
            // At least two calls mean the caller is asked during the read and could still stop it.
            // The counts may repeat but must not go down.
            ASSERT_GE(seen.size(), 2u);
            EXPECT_TRUE(std::is_sorted(seen.begin(), seen.end()));
            EXPECT_LE(seen.back(), content.size());
        } else {
            EXPECT_THAT(request->Error(), HasSubstr("Request aborted"));
            // The callback is asked before anything is read, so declining at once leaves a single
            // call with 0 bytes.
            EXPECT_EQ(seen, std::vector<uint64_t>{0});
        }
    }
}

// A run that only reads local files never maps libcurl; the first real transfer does. Likewise
// the font libraries wait for the first font.
TEST(WebRequestFile, LibrariesWaitForTheirFirstUse) {
    TempDir dir;
    // The quotes keep a folder with spaces together as one argument; the probe exits with 2 unless
    // it gets exactly one.
    std::string command = std::string(KELO_CURL_LOAD_PROBE) + " '" + dir.path().string() + "'";
    FILE* pipe = popen(command.c_str(), "r");
    ASSERT_NE(pipe, nullptr) << command;
    std::string out;
    std::array<char, 256> buffer{};
    while (fgets(buffer.data(), static_cast<int>(buffer.size()), pipe)) out += buffer.data();
    // pclose returns the child's wait status, which is 0 only for a normal exit with code 0. The
    // probe's own codes for a request that never finishes therefore fail here.
    int status = pclose(pipe);
    EXPECT_EQ(status, 0) << command << " printed: " << out;
    // The request need not succeed for libcurl to be mapped, as the probe calls a port that
    // refuses it. Likewise the font file does not exist, and trying to open it already loads both
    // font libraries.
    EXPECT_EQ(out,
              "file read body=1.0.0 curl=0\nhttp curl=1\n"
              "no font freetype=0 harfbuzz=0\nfont refused freetype=1 harfbuzz=1\n")
        << command;
}

// An empty component, needed because a routine is started on a behaviour.
struct Host : Engine::Behaviour {};

// The address is taken by value so that the coroutine keeps its own copy across the suspension; a
// reference to the caller's temporary would dangle. The log is a plain pointer, so the vector must
// outlive the routine.
Engine::Routine FetchInRoutine(std::string url, std::vector<std::string>* log) {
    auto request = WebRequest::Get(std::move(url));
    log->push_back("send@" + std::to_string(Engine::Time::frameCount()));
    // The routine is suspended here until the request is done, so the text read on the next line
    // is complete.
    co_await request->SendWebRequest();
    log->push_back("done:" + request->Text());
}

class WebRequestRoutine : public KeloTest::EngineTest {};

TEST_F(WebRequestRoutine, AwaitingARequestResumesTheRoutineOnceItIsDone) {
    HttpTestServer server;
    server.Route("/v.txt", server.Text("1.0.0"));
    auto& host = Engine::GameObject::Create("host").AddComponent<Host>();
    std::vector<std::string> log;
    host.StartRoutine(FetchInRoutine(server.Url("/v.txt"), &log));
    // The first part of the routine runs inside StartRoutine, before any frame, so the entry is
    // already there with frame count 0.
    EXPECT_EQ(log, (std::vector<std::string>{"send@0"}));
    // The second entry is the sign that the routine was resumed, and its text shows that this
    // happened after the body had arrived.
    ASSERT_TRUE(UntilReal([&] { return log.size() == 2; }));
    EXPECT_EQ(log[1], "done:1.0.0");
}

}  // namespace
