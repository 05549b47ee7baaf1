// HTTP requests for scripts against the loopback test server, the socket registry, GetSplit's
// cases, and a manager destroyed in the middle of a request or from inside its callback.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "net/FlatObject.h"
#include "net/NetworkManager.h"
#include "net/WebSocket.h"
#include "platform/engine/GameObject.h"
#include "platform/engine/MainThreadQueue.h"
#include "platform/engine/Scene.h"
#include "platform/net/WebSocketConnection.h"
#include "tests/hostnet/WsPeers.h"
#include "tests/support/EngineFixture.h"
#include "tests/support/HttpTestServer.h"
#include "tests/support/LogCapture.h"

namespace HostnetTest {
namespace {

using Kelo::NetworkManager;
using Kelo::FormFields;
using Strings = std::vector<std::string>;

TEST(GetSplit, Cases) {
    struct Case { const char* text; FormFields fields; };
    // Quotes and braces vanish, items part at commas and then at colons. A value holding either
    // mark is cut: "x,y" leaves m with x, and the rest, y, has no colon and is dropped.
    const Case kCases[] = {
        {R"({"a":"1","b":"2"})", {{"a", "1"}, {"b", "2"}}},
        {"{}", {}},
        {"", {}},
        {R"({"k": "v"})", {{"k", " v"}}},          // a blank after the colon stays
        {R"({"k" :"v"})", {{"k ", "v"}}},           // and one before it
        {R"({"t":"12:30"})", {{"t", "12"}}},        // three pieces: the first two
        {"a:b:c:d", {{"a", "b"}, {"b", "c"}}},       // four pieces: two entries
        {R"({"m":"x,y"})", {{"m", "x"}}},          // the item after the comma has no colon
        {R"({"j":"{in}"})", {{"j", "in"}}},        // braces go wherever they stand
        {",,a:1,", {{"a", "1"}}},                   // empty items add nothing
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(Kelo::GetSplit(c.text), c.fields);
    }
    // The message is compared as a whole, which EXPECT_THROW can't do. It must name the key so
    // that a script author can find it.
    try {
        Kelo::GetSplit(R"({"a":"1","a":"2"})");
        FAIL() << "no error for a key named twice";
    } catch (const std::invalid_argument& e) {
        EXPECT_EQ(std::string(e.what()), "post data names the key \"a\" twice");
    }
}

class NetworkManagerTest : public KeloTest::EngineTest {
protected:
    // The base class comes first because the root object is created in the engine it sets up, and
    // the manager needs that root for Init.
    void SetUp() override {
        EngineTest::SetUp();
        root = &Engine::GameObject::Create("Root");
        nm = &NetworkManager::Instance();
        nm->Init(*root);
    }
    // Some tests release the manager themselves, hence the check. The order matters: the manager
    // goes first, then the connections, then the callbacks still queued, and the engine last, once
    // the count shows that no connection is left.
    void TearDown() override {
        if (NetworkManager::HasInstance()) NetworkManager::Release();
        Engine::WebSocketConnection::Shutdown();
        Engine::MainThreadQueue::Drain();
        EXPECT_EQ(Engine::WebSocketConnection::LiveCount(), 0u);
        EngineTest::TearDown();
    }
    // Records the outcome of one request.
    struct Outcome {
        Strings calls;
        NetworkManager::TextCallback ok() { return [this](std::string t) { calls.push_back("ok:" + t); }; }
        NetworkManager::TextCallback failed() { return [this](std::string t) { calls.push_back("failed:" + t); }; }
    };
    Engine::GameObject* root = nullptr;
    // Not owned, and stale once Release has run; a test that releases the manager must not use it
    // afterwards.
    NetworkManager* nm = nullptr;
    KeloTest::HttpTestServer server;
    KeloTest::LogCapture log;
};

TEST_F(NetworkManagerTest, RequestOutcomes) {
    server.Route("/ok", server.Text("hello"));
    server.Route("/empty", server.Text(""));
    server.Route("/missing", server.Status(404, "gone"));
    server.Route("/broken", server.Status(500));
    struct Case { std::string url; std::string method; Strings calls; };
    // A 200 with no body is a success with an empty text. An error status goes to the failure
    // callback with the status line, method and address; the body "gone" is not part of the text.
    const Case kCases[] = {
        {server.Url("/ok"), "GET", {"ok:hello"}},
        {server.Url("/empty"), "GET", {"ok:"}},
        {server.Url("/missing"), "GET", {"failed:Http Error, code: HTTP/1.1 404 Not Found (GET " + server.Url("/missing") + ")"}},
        {server.Url("/broken"), "POST",
         {"failed:Http Error, code: HTTP/1.1 500 Internal Server Error (POST " + server.Url("/broken") + ")"}},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.url);
        Outcome o;
        nm->HTTPRequest(c.url, c.method, "{}", o.ok(), o.failed());
        ASSERT_TRUE(UntilReal([&] { return !o.calls.empty(); }));
        // The wait above ends at the first callback, so a second one would show up in these
        // frames.
        Frames(3);  // exactly one callback
        EXPECT_EQ(o.calls, c.calls);
    }
    // no server at all: a network error with the client's description alone
    Outcome refused;
    nm->HTTPGet("http://127.0.0.1:" + std::to_string(ClosedPort()) + "/x", refused.ok(), refused.failed());
    ASSERT_TRUE(UntilReal([&] { return !refused.calls.empty(); }));
    Frames(3);
    ASSERT_EQ(refused.calls.size(), 1u);
    // rfind with position 0 tests for a prefix. The text after it comes from the HTTP client and
    // is left open, apart from not being marked as an HTTP status error.
    EXPECT_EQ(refused.calls[0].rfind("failed:", 0), 0u);
    EXPECT_EQ(refused.calls[0].find("Http Error"), std::string::npos);
}

TEST_F(NetworkManagerTest, PostSendsTheSplitFieldsInOrder) {
    server.Route("/post", server.Text("done"));
    Outcome o;
    nm->HTTPPost(server.Url("/post"), std::string(R"({"b":"2 3","a":"é&x"})"), o.ok(), o.failed());
    ASSERT_TRUE(UntilReal([&] { return !o.calls.empty(); }));
    EXPECT_EQ(o.calls, Strings{"ok:done"});
    auto reqs = server.Requests("/post");
    ASSERT_EQ(reqs.size(), 1u);
    EXPECT_EQ(reqs[0].method, "POST");
    // b stays ahead of a, as written in the post data and not sorted. The blank becomes +, é
    // becomes its two UTF-8 bytes %C3%A9, and & becomes %26 so that it can't be taken for a field
    // separator.
    EXPECT_EQ(reqs[0].body, "b=2+3&a=%C3%A9%26x");
    EXPECT_EQ(reqs[0].Header("Content-Type"), "application/x-www-form-urlencoded");

    Outcome empty;
    // Empty post data is valid: the request is still sent, with an empty body. Missing post data
    // is an error instead, see BadRequestsStartNothing.
    nm->HTTPPost(server.Url("/post"), std::string(""), empty.ok(), empty.failed());
    ASSERT_TRUE(UntilReal([&] { return !empty.calls.empty(); }));
    EXPECT_EQ(server.Requests("/post").at(1).body, "");
}

TEST_F(NetworkManagerTest, BadRequestsStartNothing) {
    server.Route("/ok", server.Text("hello"));
    Outcome o;
    // Method names are case-sensitive. A wrong one is logged and the call returns, while a key
    // named twice, absent post data or a null success callback throws.
    nm->HTTPRequest(server.Url("/ok"), "get", "", o.ok(), o.failed());
    EXPECT_TRUE(log.Contains("[NetworkManager] HTTPRequest called with invalid method parameter : get"));
    EXPECT_THROW(nm->HTTPPost(server.Url("/ok"), std::string(R"({"a":"1","a":"2"})"), o.ok(), o.failed()), std::invalid_argument);
    EXPECT_THROW(nm->HTTPPost(server.Url("/ok"), std::optional<std::string>{}, o.ok(), o.failed()), std::invalid_argument);
    EXPECT_THROW(nm->HTTPGet(server.Url("/ok"), nullptr, o.failed()), std::invalid_argument);
    // Thirty frames give a request started by mistake the time to reach the server or a callback.
    Frames(30);
    EXPECT_TRUE(o.calls.empty());
    EXPECT_EQ(server.RequestCount("/ok"), 0u);
}

TEST_F(NetworkManagerTest, ManagerGoneMidRequestCallsNothing) {
    auto gate = std::make_shared<KeloTest::HttpTestServer::Gate>();
    // The 11-byte answer goes out in pieces of 4, 4 and 3 bytes, hence the 3 chunks awaited below.
    server.Route("/slow", server.Gated("late answer", 4, gate));
    Outcome o;
    nm->HTTPGet(server.Url("/slow"), o.ok(), o.failed());
    // Without this wait the manager could go before the request had left, and the test would not
    // cover a request in flight.
    ASSERT_TRUE(UntilReal([&] { return server.RequestCount("/slow") == 1; }));
    NetworkManager::Release();
    Frames(1);           // the release's destruction happens at the end of a frame
    gate->ReleaseAll();  // the answer completes after the manager has gone
    ASSERT_TRUE(UntilReal([&] { return gate->ChunksSent() == 3; }));
    Frames(10);
    EXPECT_TRUE(o.calls.empty());
}

// Free (the root's tear-down, before the interpreter goes) ends the waiting requests: their
// callbacks are let go at once and never run, even when the answer comes later.
TEST_F(NetworkManagerTest, FreeEndsWaitingRequestsAndLetsTheirCallbacksGo) {
    auto gate = std::make_shared<KeloTest::HttpTestServer::Gate>();
    server.Route("/slow", server.Gated("late answer", 4, gate));
    auto held = std::make_shared<int>(0);  // stands for what a script's callback keeps alive
    std::weak_ptr<int> watch = held;
    Strings calls;
    // Both callbacks copy held, so after the reset below they are its last owners and watch tells
    // whether the request still keeps them.
    nm->HTTPGet(server.Url("/slow"), [&calls, held](std::string t) { calls.push_back(t); },
                [&calls, held](std::string t) { calls.push_back("failed " + t); });
    held.reset();
    ASSERT_TRUE(UntilReal([&] { return server.RequestCount("/slow") == 1; }));
    EXPECT_FALSE(watch.expired());
    // No frame runs between Free and the check, so the callbacks must be released inside Free
    // itself. Left to a later frame, they could outlive the interpreter they refer to.
    nm->Free();
    EXPECT_TRUE(watch.expired()) << "a waiting request still holds its callbacks after Free";
    gate->ReleaseAll();
    ASSERT_TRUE(UntilReal([&] { return gate->ChunksSent() == 3; }));
    Frames(10);
    EXPECT_TRUE(calls.empty()) << testing::PrintToString(calls);
}

TEST_F(NetworkManagerTest, CallbackThatReleasesTheManager) {
    server.Route("/ok", server.Text("x"));
    Strings calls;
    // The manager is released while its own request is delivering the answer. The frames that
    // follow carry out the destruction, and a second callback would add to calls.
    nm->HTTPGet(server.Url("/ok"), [&](std::string t) { calls.push_back(t); NetworkManager::Release(); },
                [&](std::string t) { calls.push_back("failed " + t); });
    ASSERT_TRUE(UntilReal([&] { return !calls.empty(); }));
    Frames(5);
    EXPECT_EQ(calls, Strings{"x"});
    EXPECT_FALSE(NetworkManager::HasInstance());
}

TEST_F(NetworkManagerTest, SocketRegistry) {
    FaultServer ws(FaultServer::Mode::Echo);
    auto a = nm->WebSocket(ws.Uri());
    auto b = nm->WebSocket(ws.Uri());
    auto c = nm->WebSocket(ws.Uri());
    // A bad address throws and leaves no entry behind, so the count stays at 3.
    EXPECT_THROW(nm->WebSocket("not a uri"), std::invalid_argument);
    EXPECT_EQ(nm->websocks().size(), 3u);
    nm->WebSocketClose(b);
    // Removing the middle socket keeps the order of the others.
    EXPECT_EQ(nm->websocks(), (std::vector<std::shared_ptr<Kelo::WebSocket>>{a, c}));
    auto outside = Kelo::WebSocket::Create(ws.Uri());
    // A socket created outside the manager is not in the list, and closing it this way changes
    // nothing there.
    nm->WebSocketClose(outside);
    EXPECT_EQ(nm->websocks().size(), 2u);

    // Free closes the open ones without any script callback
    Strings calls;
    // The test holds a and c itself, so they survive when Free empties the list and could still
    // call back if Free had not silenced them.
    for (auto* s : {&a, &c}) {
        (*s)->OnOpen([&] { calls.push_back("open"); });
        (*s)->OnClose([&](int32_t) { calls.push_back("close"); });
        (*s)->OnMessage([&](std::shared_ptr<Kelo::WSBuffer>) { calls.push_back("message"); });
        (*s)->Connect();
    }
    ASSERT_TRUE(UntilReal([&] { return calls.size() == 2; }));
    nm->Free();
    EXPECT_TRUE(nm->websocks().empty());
    // The log shows that both connections really ended. Without it, the missing close callbacks
    // might just mean that nothing had closed yet.
    ASSERT_TRUE(UntilReal([&] { return log.Count("[WebSocket] Connection closed : " + ws.Uri()) == 2; }));
    EXPECT_EQ(calls, (Strings{"open", "open"}));
    EXPECT_TRUE(log.Contains("[NetworkManager] Free"));
}

}  // namespace
}  // namespace HostnetTest
