// The WebSocket client against Debian's python3-websockets and against our own Beast server
// that injects faults. Every case records the callbacks it got and compares the whole list.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "net/WebSocket.h"
#include "platform/engine/MainThreadQueue.h"
#include "platform/net/WebSocketConnection.h"
#include "tests/hostnet/WsPeers.h"
#include "tests/support/LogCapture.h"

namespace HostnetTest {
namespace {

using Kelo::WebSocket;
using Strings = std::vector<std::string>;

std::vector<uint8_t> Bytes(std::string_view s) { return {s.begin(), s.end()}; }
// The factor 7 alone would repeat every 256 bytes; i / 251 shifts the pattern, so byte 256 is 1
// where byte 0 is 0. Blocks that are lost, doubled or swapped therefore show up in a comparison.
std::vector<uint8_t> Pattern(size_t n) {
    std::vector<uint8_t> v(n);
    for (size_t i = 0; i < n; ++i) v[i] = static_cast<uint8_t>(i * 7 + i / 251);
    return v;
}

// Records every callback as text; messages as "message <len>" and keeps their bytes.
struct Recorder {
    Strings events;
    std::vector<std::vector<uint8_t>> messages;
    // The callbacks keep a pointer to this recorder, so it must not move and must outlive the last
    // queue drain that can call them. Setting a handler again later replaces the recorder's own
    // for that kind, as some tests do.
    void Attach(WebSocket& ws) {
        ws.OnOpen([this] { events.push_back("open"); });
        ws.OnClose([this](int32_t code) { events.push_back("close " + std::to_string(code)); });
        ws.OnMessage([this](std::shared_ptr<Kelo::WSBuffer> b) {
            events.push_back("message " + std::to_string(b->Len()));
            // The bytes are copied during the callback, so later comparisons don't depend on what
            // happens to the buffer.
            messages.emplace_back(b->Data().begin(), b->Data().end());
        });
        ws.OnError([this](int32_t code, std::string text) {
            // The event text leaves out code and message, which lets a test compare the whole list
            // exactly and judge the error details apart.
            events.push_back("error");
            errorCode = code;
            errorText = std::move(text);
        });
    }
    bool Has(std::string_view e) const { return std::find(events.begin(), events.end(), e) != events.end(); }
    int32_t errorCode = 0;
    std::string errorText;
};

// Drains the main-thread queue until `done` holds; bounded (a hung case fails, it does not hang).
bool Pump(const std::function<bool()>& done, int maxMillis = 15000) {
    // Callbacks run inside Drain on the calling thread, so a test sees none without pumping. With
    // a condition that stays false this is a fixed wait, used to show that nothing else arrives.
    auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(maxMillis);
    while (!done()) {
        if (std::chrono::steady_clock::now() > until) return false;
        Engine::MainThreadQueue::Drain();
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    // One more drain delivers what was queued while the condition was becoming true.
    Engine::MainThreadQueue::Drain();
    return true;
}

class WebSocketTest : public ::testing::Test {
protected:
    // The default settings are shared by the whole process, so they are reset before and after
    // each test; otherwise a 1-second time-out or a CA file would leak into the next one.
    void SetUp() override { WebSocket::DefaultSettings() = {}; }
    void TearDown() override {
        // Shutdown comes before the drain, so that whatever it still queues is run, and the count
        // is taken last.
        Engine::WebSocketConnection::Shutdown();
        Engine::MainThreadQueue::Drain();
        EXPECT_EQ(Engine::WebSocketConnection::LiveCount(), 0u) << "a connection outlived the test";
        WebSocket::DefaultSettings() = {};
    }
    KeloTest::LogCapture log;
};

TEST_F(WebSocketTest, EchoesThroughPythonWebsockets) {
    auto peer = PythonEchoPeer::Start();
    if (!peer) GTEST_SKIP() << PythonEchoPeer::Why();
    auto ws = WebSocket::Create(peer->Uri());
    Recorder r;
    r.Attach(*ws);
    ws->Connect();
    // Connect returns before the connection stands. The states seen in these tests are 0 none, 1
    // connecting, 2 open, 3 close sent, 5 closed, and 6 after an open connection failed.
    EXPECT_EQ(ws->State(), 1);
    ASSERT_TRUE(Pump([&] { return r.Has("open"); })) << testing::PrintToString(r.events);
    EXPECT_EQ(ws->State(), 2);

    const std::vector<std::vector<uint8_t>> sent = {Bytes("hello"), {}, Pattern(1024), Pattern(1024 * 1024), Pattern(1025)};
    // The sends are made back to back without waiting for echoes, so they must be queued and kept
    // in order. The empty one has to come back as a message of length 0 and not vanish.
    for (const auto& m : sent) ws->Send(m);
    // The peer answers these two texts specially, with a text message and with a message sent in
    // fragments. That makes two replies beyond the echoes, at index 5 and 6.
    ws->Send(Bytes("text please"));
    ws->Send(Bytes("fragments please"));
    ASSERT_TRUE(Pump([&] { return r.messages.size() == sent.size() + 2; })) << testing::PrintToString(r.events);
    for (size_t i = 0; i < sent.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(r.messages[i], sent[i]);  // in call order, each whole
    }
    EXPECT_EQ(r.messages[5], Bytes("h\xC3\xA9llo"));  // a text message arrives as its bytes
    EXPECT_EQ(r.messages[6], Bytes("one two three"));

    ws->Close();
    // The state changes inside Close, before the server has answered.
    EXPECT_EQ(ws->State(), 3);
    ASSERT_TRUE(Pump([&] { return r.Has("close 0"); }));
    EXPECT_EQ(ws->State(), 5);
    // The first "message 0" is the echo of the empty payload. The last one belongs to the closing
    // handshake, which delivers an empty message ahead of the close callback.
    EXPECT_EQ(r.events, (Strings{"open", "message 5", "message 0", "message 1024", "message 1048576", "message 1025",
                                 "message 6", "message 13", "message 0", "close 0"}));
    EXPECT_TRUE(log.Contains("[WebSocket] Connect to " + peer->Uri()));
    EXPECT_TRUE(log.Contains("[WebSocket] Connected to : " + peer->Uri()));
    EXPECT_TRUE(log.Contains("[WebSocket] Connection closed : " + peer->Uri()));
    EXPECT_TRUE(log.Errors().empty()) << testing::PrintToString(log.Errors());
}

TEST_F(WebSocketTest, ServerCloseGetsAnEmptyMessageThenClose) {
    auto peer = PythonEchoPeer::Start();
    if (!peer) GTEST_SKIP() << PythonEchoPeer::Why();
    auto ws = WebSocket::Create(peer->Uri());
    Recorder r;
    r.Attach(*ws);
    ws->Connect();
    ASSERT_TRUE(Pump([&] { return r.Has("open"); }));
    // The server starts the close here, yet the script sees the same ending as after its own
    // Close: an empty message, code 0 and state 5.
    ws->Send(Bytes("close please"));
    ASSERT_TRUE(Pump([&] { return r.Has("close 0"); })) << testing::PrintToString(r.events);
    EXPECT_EQ(r.events, (Strings{"open", "message 0", "close 0"}));
    EXPECT_EQ(ws->State(), 5);
}

TEST_F(WebSocketTest, ConnectFailuresEndWithOneErrorCallback) {
    // Shortened before the sockets are created, so the two cases with a silent server take about a
    // second each.
    WebSocket::DefaultSettings().connectTimeoutSeconds = 1;
    FaultServer silent(FaultServer::Mode::Silent);
    FaultServer plain(FaultServer::Mode::Echo);
    struct Case { std::string uri; int32_t code; std::string textPart; };
    // 111 is ECONNREFUSED on Linux. The top-level name .invalid is reserved and has no addresses,
    // so that lookup fails on any network.
    const Case kCases[] = {
        {"ws://127.0.0.1:" + std::to_string(ClosedPort()) + "/", 111, "refused"},
        {silent.Uri(), -2, "timed out after 1 s"},
        {"ws://no-such-host.invalid/", -3, ""},
        // TLS at the server end of a plain WebSocket server: the TLS handshake fails
        {"wss://127.0.0.1:" + std::to_string(plain.Port()) + "/", -2, ""},
        // a server that takes the connection and never answers the TLS handshake
        {"wss://127.0.0.1:" + std::to_string(silent.Port()) + "/", -2, "timed out after 1 s"},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.uri);
        log.Clear();
        auto ws = WebSocket::Create(c.uri);
        Recorder r;
        r.Attach(*ws);
        ws->Connect();
        ASSERT_TRUE(Pump([&] { return !r.events.empty(); }));
        // A failed connect must not add a close callback after the error, and this wait would
        // catch one.
        Pump([] { return false; }, 100);  // nothing else arrives
        EXPECT_EQ(r.events, Strings{"error"});
        // A positive code is the system's own error number and is compared exactly. For the
        // negative ones the check below asks just for a code other than 0.
        if (c.code > 0) {
            EXPECT_EQ(r.errorCode, c.code);
        }
        EXPECT_NE(r.errorCode, 0);
        EXPECT_FALSE(r.errorText.empty());
        // An empty textPart is found in any string, so those cases depend on the check above that
        // some text is given.
        EXPECT_NE(r.errorText.find(c.textPart), std::string::npos) << r.errorText;
        EXPECT_EQ(ws->State(), 5);
        EXPECT_EQ(log.Errors(), Strings{"[WebSocket] connect to " + c.uri + " failed"});
    }
}

TEST_F(WebSocketTest, ImmediateFailuresReportMinusOneInsideConnect) {
    // The address is well formed, so Create accepts it; the wrong scheme is noticed in Connect.
    // The state stays 0 because no attempt began.
    auto ws = WebSocket::Create("http://127.0.0.1:1/");
    Recorder r;
    r.Attach(*ws);
    ws->Connect();  // no queue drained: the callback ran inside the call
    EXPECT_EQ(r.events, Strings{"error"});
    EXPECT_EQ(r.errorCode, -1);
    EXPECT_EQ(log.Errors(), Strings{"[WebSocket] Exception : " + r.errorText});
    EXPECT_EQ(ws->State(), 0);

    FaultServer server(FaultServer::Mode::Echo);
    auto twice = WebSocket::Create(server.Uri());
    Recorder r2;
    r2.Attach(*twice);
    twice->Connect();
    // The second call reports its error at once, while the open callback of the first still waits
    // in the queue. That is why the list holds just the error until Pump runs.
    twice->Connect();
    EXPECT_EQ(r2.events, Strings{"error"});
    EXPECT_EQ(r2.errorCode, -1);
    ASSERT_TRUE(Pump([&] { return r2.Has("open"); }));
    EXPECT_EQ(twice->State(), 2);  // the first connect went on
}

TEST_F(WebSocketTest, MalformedAddressesThrowAtCreation) {
    // Among them are a missing scheme, a missing host, a port above 65535, a port with a letter, a
    // blank in the host, an unclosed bracket and a user name. These are errors of the caller and
    // throw, unlike connect failures, which go to the error callback.
    const char* kBad[] = {"", "127.0.0.1:80", "ws://", "ws://:80/", "ws://host:99999/", "ws://host:12a/", "ws://ho st/",
                          "ws://[::1/", "://host/", "ws://user@host/"};
    for (const char* uri : kBad) {
        SCOPED_TRACE(uri);
        EXPECT_THROW(WebSocket::Create(uri), std::invalid_argument);
    }
    // Brackets keep the colons of an IPv6 address apart from the one before the port.
    EXPECT_NO_THROW(WebSocket::Create("wss://[::1]:8443/a?b=c"));
}

TEST_F(WebSocketTest, FaultsOfAnOpenConnection) {
    struct Case { FaultServer::Mode mode; size_t send; Strings events; std::string errorPart; };
    // An empty errorPart marks a case that must work. In the others the 10 bytes merely set off
    // the server's fault.
    const Case kCases[] = {
        // fragments of 100 bytes and frames larger than a receive chunk come out as one message
        {FaultServer::Mode::Fragmented, 5000, {"open", "message 5000"}, ""},
        {FaultServer::Mode::PingStorm, 3000, {"open", "message 3000"}, ""},
        {FaultServer::Mode::CloseMidMessage, 10, {"open", "close 0"}, "[WebSocket] Exception: "},
        {FaultServer::Mode::Oversize, 10, {"open", "close 0"}, "[WebSocket] Exception: "},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(static_cast<int>(c.mode));
        log.Clear();
        FaultServer server(c.mode);
        auto ws = WebSocket::Create(server.Uri());
        Recorder r;
        r.Attach(*ws);
        ws->Connect();
        ASSERT_TRUE(Pump([&] { return r.Has("open"); }));
        auto payload = Pattern(c.send);
        ws->Send(payload);
        // Waiting for the expected number of events ends the wait soon; the pause after it would
        // reveal extra ones, such as a fragment delivered as a message of its own.
        ASSERT_TRUE(Pump([&] { return r.events.size() >= c.events.size(); })) << testing::PrintToString(r.events);
        Pump([] { return false; }, 100);
        EXPECT_EQ(r.events, c.events);
        if (c.errorPart.empty()) {
            EXPECT_EQ(r.messages.at(0), payload);
            EXPECT_TRUE(log.Errors().empty()) << testing::PrintToString(log.Errors());
            ws->Close();
            ASSERT_TRUE(Pump([&] { return r.Has("close 0"); }));
        } else {
            auto errors = log.Errors();
            // A broken connection is logged in two lines, first which address failed and then why.
            // The script gets close 0 without the empty message of a clean close and without an
            // error callback, so the state, 6 and not 5, tells the two endings apart.
            ASSERT_EQ(errors.size(), 2u) << testing::PrintToString(errors);
            EXPECT_EQ(errors[0], "[WebSocket] Recv message from " + server.Uri() + " failed");
            EXPECT_EQ(errors[1].rfind(c.errorPart, 0), 0u) << errors[1];
            EXPECT_EQ(ws->State(), 6);
        }
    }
}

// Keep-alive, at one second here: an idle connection pings and the answers keep it open; a peer
// that stops answering altogether fails the connection after two silent intervals.
TEST_F(WebSocketTest, KeepAlivePingsAndDropsASilentPeer) {
    WebSocket::DefaultSettings().keepAliveSeconds = 1;
    {
        FaultServer server(FaultServer::Mode::Echo);
        auto ws = WebSocket::Create(server.Uri());
        Recorder r;
        r.Attach(*ws);
        ws->Connect();
        ASSERT_TRUE(Pump([&] { return r.Has("open"); }));
        // The second condition ends the wait early if the connection drops, and the comparison
        // below then fails with the events shown.
        ASSERT_TRUE(Pump([&] { return server.PingsReceived() >= 3 || r.events.size() > 1; }))
            << testing::PrintToString(r.events);
        EXPECT_EQ(r.events, Strings{"open"});  // still open after three idle intervals
        EXPECT_EQ(ws->State(), 2);
        ws->Close();
        ASSERT_TRUE(Pump([&] { return r.Has("close 0"); }));
    }
    log.Clear();
    FaultServer mute(FaultServer::Mode::MuteAfterOpen);
    auto ws = WebSocket::Create(mute.Uri());
    Recorder r;
    r.Attach(*ws);
    ws->Connect();
    // With the interval at 1 second the peer is given up after 2, which is the "2 s" in the logged
    // text. To the script this looks like a close; the reason is found in the log alone.
    ASSERT_TRUE(Pump([&] { return r.Has("close 0"); })) << testing::PrintToString(r.events);
    Pump([] { return false; }, 100);
    EXPECT_EQ(r.events, (Strings{"open", "close 0"}));
    auto errors = log.Errors();
    ASSERT_EQ(errors.size(), 2u) << testing::PrintToString(errors);
    EXPECT_EQ(errors[0], "[WebSocket] Recv message from " + mute.Uri() + " failed");
    EXPECT_NE(errors[1].find("nothing arrived from " + mute.Uri() + " for 2 s"), std::string::npos) << errors[1];
    EXPECT_EQ(ws->State(), 6);
}

TEST_F(WebSocketTest, OversizeMessageSaysSo) {
    FaultServer server(FaultServer::Mode::Oversize);
    auto ws = WebSocket::Create(server.Uri());
    Recorder r;
    r.Attach(*ws);
    ws->Connect();
    ASSERT_TRUE(Pump([&] { return r.Has("open"); }));
    ws->Send(Bytes("x"));
    ASSERT_TRUE(Pump([&] { return r.Has("close 0"); }));
    // 16777216 bytes is 16 * 1024 * 1024, or 16 MiB. The message names the limit so that the log
    // explains why the connection ended.
    EXPECT_TRUE(log.ContainsPart("an incoming message is larger than the limit of 16777216 bytes")) << testing::PrintToString(log.Errors());
}

TEST_F(WebSocketTest, SendWhenNotOpenLogsTheStateName) {
    FaultServer server(FaultServer::Mode::Echo);
    auto ws = WebSocket::Create(server.Uri());
    // A refused send comes back already done, so code waiting on it does not hang.
    auto never = ws->SendAsync(Bytes("a"));
    EXPECT_TRUE(never->done);
    Recorder r;
    r.Attach(*ws);
    ws->Connect();
    // Connect has just been called and the state is still connecting. The send is refused and not
    // kept for later; otherwise its echo would raise the message count checked at the end.
    ws->Send(Bytes("b"));
    ASSERT_TRUE(Pump([&] { return r.Has("open"); }));
    ws->Close();
    // Close has already moved the state on, so a send straight after it is refused before the
    // server has answered.
    ws->Send(Bytes("c"));
    ASSERT_TRUE(Pump([&] { return r.Has("close 0"); }));
    ws->Send(Bytes("d"));
    EXPECT_EQ(log.Errors(), (Strings{"[WebSocket] SendMessageAsync: Connection is not open : None",
                                     "[WebSocket] SendMessageAsync: Connection is not open : Connecting",
                                     "[WebSocket] SendMessageAsync: Connection is not open : CloseSent",
                                     "[WebSocket] SendMessageAsync: Connection is not open : Closed"}));
    EXPECT_EQ(r.messages.size(), 1u);  // only the close reply, empty
}

TEST_F(WebSocketTest, CloseBeforeConnectAndAfterCloseDoNothing) {
    FaultServer server(FaultServer::Mode::Echo);
    auto ws = WebSocket::Create(server.Uri());
    Recorder r;
    r.Attach(*ws);
    // This early Close must not use up the socket: the Connect further down still has to open it.
    ws->Close();
    Pump([] { return false; }, 50);
    EXPECT_TRUE(r.events.empty());
    ws->Connect();
    ASSERT_TRUE(Pump([&] { return r.Has("open"); }));
    ws->Close();
    ASSERT_TRUE(Pump([&] { return r.Has("close 0"); }));
    // A second Close on a finished connection must not repeat the empty message or the close
    // callback.
    ws->Close();
    Pump([] { return false; }, 50);
    EXPECT_EQ(r.events, (Strings{"open", "message 0", "close 0"}));
}

TEST_F(WebSocketTest, ScriptErrorsInCallbacks) {
    FaultServer server(FaultServer::Mode::Echo);
    // message callback: logged, the loop goes on
    auto ws = WebSocket::Create(server.Uri());
    Recorder r;
    r.Attach(*ws);
    int calls = 0;
    // This replaces the recorder's message handler. It records before it throws, so both messages
    // are listed, and the second one proves that reading went on after the exception.
    ws->OnMessage([&](std::shared_ptr<Kelo::WSBuffer> b) {
        r.events.push_back("message " + std::to_string(b->Len()));
        if (++calls == 1) throw std::runtime_error("boom");
    });
    ws->Connect();
    ASSERT_TRUE(Pump([&] { return r.Has("open"); }));
    ws->Send(Bytes("1"));
    ws->Send(Bytes("22"));
    ASSERT_TRUE(Pump([&] { return r.Has("message 2"); }));
    EXPECT_EQ(log.Errors(), (Strings{"[WebSocket] A Lua exception occurred :  " + server.Uri(), "[WebSocket] Exception: boom"}));

    // open callback: error -1, nothing is read afterwards
    log.Clear();
    auto ws2 = WebSocket::Create(server.Uri());
    Recorder r2;
    r2.Attach(*ws2);
    // An exception here is treated as a failed connect and reaches the error callback with its
    // text, unlike one from a message callback, which is just logged.
    ws2->OnOpen([&] { r2.events.push_back("open"); throw std::runtime_error("open failed"); });
    ws2->Connect();
    ASSERT_TRUE(Pump([&] { return r2.Has("error"); }));
    // If the socket were still reading, the echo of this message would add an event during the
    // pause.
    ws2->Send(Bytes("ignored"));
    Pump([] { return false; }, 100);
    EXPECT_EQ(r2.events, (Strings{"open", "error"}));
    EXPECT_EQ(r2.errorCode, -1);
    EXPECT_EQ(r2.errorText, "open failed");
    EXPECT_EQ(log.Errors(), Strings{"[WebSocket] Exception : open failed"});
}

// Each callback kind drops the last reference or frees the socket from inside itself.
TEST_F(WebSocketTest, CallbacksThatDestroyTheSocket) {
    // This server closes after its echo, so the message case and the close case both come about
    // from a single send.
    FaultServer server(FaultServer::Mode::CloseAfterEcho);
    for (const char* what : {"open", "message", "close"}) {
        SCOPED_TRACE(what);
        auto ws = WebSocket::Create(server.Uri());
        std::weak_ptr<WebSocket> weak = ws;
        Strings seen;
        // The callback shares this box and not a second reference to the socket. Emptying the box
        // from inside the callback thus drops the last owner while the socket is still in the
        // middle of calling.
        auto holder = std::make_shared<std::shared_ptr<WebSocket>>(ws);
        ws.reset();
        auto drop = [&seen, holder](const char* kind) {
            // Recorded first, because the reset can destroy the socket and with it the callback
            // that is running.
            seen.push_back(kind);
            holder->reset();
        };
        auto& s = **holder;
        if (std::string(what) == "open") s.OnOpen([drop] { drop("open"); });
        if (std::string(what) == "message") s.OnMessage([drop](std::shared_ptr<Kelo::WSBuffer>) { drop("message"); });
        if (std::string(what) == "close") s.OnClose([drop](int32_t) { drop("close"); });
        s.Connect();
        // In the open case the socket is gone as soon as it opens, so waiting for state 2 would
        // fail. The others go through weak, since a strong reference held here would keep the
        // socket alive.
        if (std::string(what) != "open") {
            ASSERT_TRUE(Pump([&] { return weak.lock() && weak.lock()->State() == 2; }));
            weak.lock()->Send(Bytes("x"));
        }
        ASSERT_TRUE(Pump([&] { return weak.expired(); })) << testing::PrintToString(seen);
        Pump([] { return false; }, 100);
        // Just one handler was set, so a single entry shows that it ran exactly once, even though
        // the socket went away under it.
        EXPECT_EQ(seen, Strings{what});
    }
}

TEST_F(WebSocketTest, FreeSilencesEveryCallback) {
    FaultServer server(FaultServer::Mode::Echo);
    auto ws = WebSocket::Create(server.Uri());
    Recorder r;
    r.Attach(*ws);
    ws->Connect();
    ASSERT_TRUE(Pump([&] { return r.Has("open"); }));
    ws->Send(Bytes("late"));
    // The echo of "late" and the closing of the connection may both still be on their way. The log
    // line shows that the connection has ended, and by then neither has reached the script.
    ws->Free();
    ASSERT_TRUE(Pump([&] { return log.Contains("[WebSocket] Connection closed : " + server.Uri()); }));
    EXPECT_EQ(r.events, Strings{"open"});
}

}  // namespace
}  // namespace HostnetTest

namespace HostnetTest {
namespace {

// Verification is on by default: a self-signed server fails the connect; trusting its
// certificate through the CA file setting lets the same connect through.
TEST_F(WebSocketTest, SecureConnectionsVerifyTheServer) {
    auto server = TlsEchoServer::Start();
    if (!server) GTEST_SKIP() << "no certificate: the openssl command failed";
    {
        auto ws = WebSocket::Create(server->Uri());
        Recorder r;
        r.Attach(*ws);
        ws->Connect();
        // Waiting for any event, and not for the error alone, lets a connection that opened by
        // mistake fail in the comparison at once.
        ASSERT_TRUE(Pump([&] { return !r.events.empty(); }));
        EXPECT_EQ(r.events, Strings{"error"});
        EXPECT_NE(r.errorText.find("certificate verify failed"), std::string::npos) << r.errorText;
    }
    // Set before the next socket is created, as the other tests do with their settings.
    WebSocket::DefaultSettings().caFile = server->CaFile();
    auto ws = WebSocket::Create(server->Uri());
    Recorder r;
    r.Attach(*ws);
    ws->Connect();
    ASSERT_TRUE(Pump([&] { return r.Has("open") || r.Has("error"); })) << r.errorText;
    ASSERT_EQ(r.events, Strings{"open"}) << r.errorText;
    ws->Close();
    ASSERT_TRUE(Pump([&] { return r.Has("close 0"); })) << testing::PrintToString(r.events);

    // a missing CA file is a clear error at connect
    WebSocket::DefaultSettings().caFile = "/nonexistent/ca.pem";
    auto bad = WebSocket::Create(server->Uri());
    Recorder rb;
    rb.Attach(*bad);
    // No Pump follows: the file is read inside Connect, so the error callback has already run when
    // the call returns.
    bad->Connect();
    EXPECT_EQ(rb.events, Strings{"error"});
    EXPECT_NE(rb.errorText.find("trust anchors for"), std::string::npos) << rb.errorText;
}

}  // namespace
}  // namespace HostnetTest

namespace HostnetTest {
namespace {

// The same payloads as over ws://, through python3-websockets behind TLS: refused while the
// self-signed certificate is not trusted, carried whole once the CA file setting trusts it.
TEST_F(WebSocketTest, SecurePayloadsThroughPythonWebsockets) {
    auto peer = PythonEchoPeer::StartTls();
    if (!peer) GTEST_SKIP() << PythonEchoPeer::Why();
    {
        auto ws = WebSocket::Create(peer->Uri());
        Recorder r;
        r.Attach(*ws);
        ws->Connect();
        // The first half leaves the CA file unset, so the certificate has no trusted issuer and
        // the connect must end in one error and state 5, with no open before it.
        ASSERT_TRUE(Pump([&] { return !r.events.empty(); }));
        Pump([] { return false; }, 100);
        EXPECT_EQ(r.events, Strings{"error"});
        EXPECT_NE(r.errorText.find("certificate verify failed"), std::string::npos) << r.errorText;
        EXPECT_EQ(ws->State(), 5);
    }
    // The refused connect above logged its own error, which would spoil the check for an empty
    // error log at the end.
    log.Clear();
    WebSocket::DefaultSettings().caFile = peer->CaFile();
    auto ws = WebSocket::Create(peer->Uri());
    Recorder r;
    r.Attach(*ws);
    ws->Connect();
    ASSERT_TRUE(Pump([&] { return r.Has("open") || r.Has("error"); }));
    ASSERT_EQ(r.events, Strings{"open"}) << r.errorText;
    // A TLS record carries at most 16384 bytes, so 70000 bytes need at least 5 records and the 1
    // MiB payload at least 64. They have to be joined again before the script sees a message.
    const std::vector<std::vector<uint8_t>> sent = {Bytes("over tls"), {}, Pattern(1024), Pattern(1024 * 1024), Pattern(70000)};
    for (const auto& m : sent) ws->Send(m);
    ws->Send(Bytes("text please"));
    ws->Send(Bytes("fragments please"));
    // A dropped connection ends the wait early. The size is asserted next because the loop below
    // reads messages by index.
    ASSERT_TRUE(Pump([&] { return r.messages.size() == sent.size() + 2 || r.Has("close 0"); })) << testing::PrintToString(r.events);
    ASSERT_EQ(r.messages.size(), sent.size() + 2) << testing::PrintToString(r.events);
    for (size_t i = 0; i < sent.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(r.messages[i], sent[i]);
    }
    EXPECT_EQ(r.messages[5], Bytes("h\xC3\xA9llo"));
    EXPECT_EQ(r.messages[6], Bytes("one two three"));
    ws->Close();
    ASSERT_TRUE(Pump([&] { return r.Has("close 0"); })) << testing::PrintToString(r.events);
    EXPECT_EQ(r.events, (Strings{"open", "message 8", "message 0", "message 1024", "message 1048576", "message 70000",
                                 "message 6", "message 13", "message 0", "close 0"}));
    EXPECT_EQ(ws->State(), 5);
    EXPECT_TRUE(log.Errors().empty()) << testing::PrintToString(log.Errors());
}

// Callbacks that hold their own socket: after the close (or a failed connect) the socket lets
// them go, so neither the socket nor what the callbacks hold stays alive.
TEST_F(WebSocketTest, LastCallbackReleasesTheCallbacks) {
    // Both endings are covered: with the echo server the close callback comes last, and with the
    // closed port the error callback does.
    FaultServer server(FaultServer::Mode::Echo);
    for (bool connects : {true, false}) {
        SCOPED_TRACE(connects);
        auto ws = WebSocket::Create(connects ? server.Uri() : "ws://127.0.0.1:" + std::to_string(ClosedPort()) + "/");
        std::weak_ptr<WebSocket> weak = ws;
        bool ended = false;
        // Closing from inside the open callback takes the connected case to its end without a
        // second wait.
        ws->OnOpen([ws] { ws->Close(); });  // the cycle a script makes with an upvalue
        ws->OnClose([ws, &ended](int32_t) { ended = true; });
        ws->OnError([ws, &ended](int32_t, std::string) { ended = true; });
        ws->Connect();
        // From here the socket is held by its own callbacks and by the work in progress. If the
        // callbacks were not cleared at the end, this ring would keep it alive for good.
        ws.reset();
        ASSERT_TRUE(Pump([&] { return ended; }));
        // The flag is set inside the last callback, before that callback has returned, so the
        // socket gets a moment to let go.
        Pump([] { return false; }, 50);
        EXPECT_TRUE(weak.expired());
    }
}

}  // namespace
}  // namespace HostnetTest

namespace HostnetTest {
namespace {

// Our own Beast server behind TLS echoes what arrives, kept binary: payloads of every size
// come back whole and in order over wss://, then a client close ends it cleanly.
TEST_F(WebSocketTest, SecurePayloadsThroughOurTlsServer) {
    auto server = TlsEchoServer::Start();
    if (!server) GTEST_SKIP() << "no certificate: the openssl command failed";
    WebSocket::DefaultSettings().caFile = server->CaFile();
    auto ws = WebSocket::Create(server->Uri());
    Recorder r;
    r.Attach(*ws);
    ws->Connect();
    ASSERT_TRUE(Pump([&] { return r.Has("open") || r.Has("error"); }));
    ASSERT_EQ(r.events, Strings{"open"}) << r.errorText;
    // 65535 is the largest size a WebSocket frame can state in 16 bits, so 65536 is the first that
    // needs the 64-bit length when sent as one frame. The single byte and the empty message cover
    // the other end.
    const std::vector<std::vector<uint8_t>> sent = {Bytes("over tls"), {}, Pattern(1), Pattern(1024), Pattern(65536),
                                                    Pattern(70000), Pattern(1024 * 1024)};
    for (const auto& m : sent) ws->Send(m);
    ASSERT_TRUE(Pump([&] { return r.messages.size() == sent.size() || r.Has("close 0"); })) << testing::PrintToString(r.events);
    ASSERT_EQ(r.messages.size(), sent.size()) << testing::PrintToString(r.events) << testing::PrintToString(log.Errors());
    for (size_t i = 0; i < sent.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(r.messages[i], sent[i]);
    }
    ws->Close();
    ASSERT_TRUE(Pump([&] { return r.Has("close 0"); })) << testing::PrintToString(r.events);
    EXPECT_EQ(r.events, (Strings{"open", "message 8", "message 0", "message 1", "message 1024", "message 65536",
                                 "message 70000", "message 1048576", "message 0", "close 0"}));
    EXPECT_TRUE(log.Errors().empty()) << testing::PrintToString(log.Errors());
}

// The main thread's wait: work already queued returns at once, work posted from another thread
// while it sleeps wakes it, and nothing posted ends in the time-out; each batch drains in order.
TEST(MainThreadQueueWait, WakesForWorkAndTimesOutWithout) {
    // The queue is shared by the process, and work left by an earlier test would make the first
    // Wait return true.
    Engine::MainThreadQueue::Clear();
    std::vector<int> ran;
    EXPECT_FALSE(Engine::MainThreadQueue::Wait(std::chrono::milliseconds(5))) << "nothing was posted";
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(round);
        ran.clear();
        // Round 0 posts on this thread before waiting; rounds 1 and 2 post from another thread
        // after 10 and 20 ms.
        if (round == 0) {
            for (int i = 0; i < 3; ++i) Engine::MainThreadQueue::Post([&ran, i] { ran.push_back(i); });
        } else {
            // posted from another thread, later than the wait begins in most runs
            std::thread poster([&ran, round] {
                std::this_thread::sleep_for(std::chrono::milliseconds(round * 10));
                for (int i = 0; i < 3; ++i) Engine::MainThreadQueue::Post([&ran, i] { ran.push_back(i); });
            });
            // The 30 seconds are just a cap; a working queue returns soon after the first post.
            bool woke = Engine::MainThreadQueue::Wait(std::chrono::seconds(30));
            // Wait can return after the first of the three posts. Joining here makes sure that the
            // other two are queued before the drain is counted.
            poster.join();
            EXPECT_TRUE(woke) << "a post from another thread did not end the wait";
        }
        // Wait takes nothing out of the queue, so it returns true again until Drain has run the
        // work.
        EXPECT_TRUE(Engine::MainThreadQueue::Wait(std::chrono::milliseconds(5))) << "work was queued";
        size_t n = Engine::MainThreadQueue::Drain();
        EXPECT_EQ(n, ran.size());
        EXPECT_EQ(ran, (std::vector<int>{0, 1, 2}));
    }
    // work posted while draining waits for the next drain, also once the batch storage is reused
    ran.clear();
    // Drain runs the batch it found and returns its size, here 1. Work that posts itself again
    // therefore can't keep one drain going forever.
    Engine::MainThreadQueue::Post([&ran] {
        ran.push_back(1);
        Engine::MainThreadQueue::Post([&ran] { ran.push_back(2); });
    });
    EXPECT_EQ(Engine::MainThreadQueue::Drain(), 1u);
    EXPECT_EQ(ran, std::vector<int>{1});
    // The inner post counts as waiting work, so a main loop that waits between drains does not
    // sleep over it.
    EXPECT_TRUE(Engine::MainThreadQueue::Wait(std::chrono::milliseconds(5)));
    EXPECT_EQ(Engine::MainThreadQueue::Drain(), 1u);
    EXPECT_EQ(ran, (std::vector<int>{1, 2}));
    EXPECT_FALSE(Engine::MainThreadQueue::Wait(std::chrono::milliseconds(5)));
}

}  // namespace
}  // namespace HostnetTest
