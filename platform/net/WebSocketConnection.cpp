#include "platform/net/WebSocketConnection.h"

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/ssl.hpp>
#include <boost/beast/websocket.hpp>
#include <boost/beast/websocket/ssl.hpp>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <mutex>
#include <thread>

#include "platform/engine/MainThreadQueue.h"

namespace Engine {

namespace beast = boost::beast;
namespace websocket = beast::websocket;
namespace asio = boost::asio;
namespace ssl = asio::ssl;
using tcp = asio::ip::tcp;
using State = WebSocketConnection::State;

namespace {

std::atomic<size_t> gLive{0};

// Messages received but not yet delivered on the main thread; past this the connection stops
// reading until the main thread catches up, so a fast peer cannot fill memory.
constexpr int64_t kMaxQueuedBytes = 32 * 1024 * 1024;

// What one read asks the socket for at least, and what one write masks and sends at most: a
// 64 KiB message goes out in one write instead of Beast's sixteen 4 KiB ones.
constexpr size_t kReadChunk = 64 * 1024;
constexpr size_t kWriteChunk = 64 * 1024 + 16;
constexpr size_t kKeptReadBytes = 1024 * 1024;

WebSocketConnection::Error ToError(const beast::error_code& ec) { return {ec.value(), ec.message()}; }

// An executor that runs every completion of one connection under that connection's mutex. The
// main thread takes the same mutex to start a send or a close itself, so the first write goes
// out from the calling thread without waking the I/O thread first; everything else about the
// inner executor (properties, work tracking) passes through.
template <class Inner>
class Locked {
public:
    Locked(Inner inner, std::shared_ptr<std::recursive_mutex> m) noexcept : _inner(std::move(inner)), _mutex(std::move(m)) {}
    template <class P>
    auto query(const P& p) const noexcept -> decltype(asio::query(std::declval<const Inner&>(), p)) {
        return asio::query(_inner, p);
    }
    template <class P>
    auto require(const P& p) const -> Locked<std::decay_t<decltype(asio::require(std::declval<const Inner&>(), p))>> {
        return {asio::require(_inner, p), _mutex};
    }
    template <class P>
    auto prefer(const P& p) const -> Locked<std::decay_t<decltype(asio::prefer(std::declval<const Inner&>(), p))>> {
        return {asio::prefer(_inner, p), _mutex};
    }
    template <class F>
    void execute(F&& f) const {
        asio::execution::execute(_inner, [m = _mutex, f = std::decay_t<F>(std::forward<F>(f))]() mutable {
            std::lock_guard lock(*m);
            f();
        });
    }
    friend bool operator==(const Locked& a, const Locked& b) noexcept { return a._inner == b._inner && a._mutex == b._mutex; }
    friend bool operator!=(const Locked& a, const Locked& b) noexcept { return !(a == b); }

private:
    template <class>
    friend class Locked;
    Inner _inner;
    std::shared_ptr<std::recursive_mutex> _mutex;
};
using ConnExecutor = Locked<asio::io_context::executor_type>;

// The main thread's side of the mutex: the I/O thread holds it only for the short run of a
// completion, so a short spin is cheaper than sleeping in the kernel and being woken again.
class MainLock {
public:
    explicit MainLock(std::recursive_mutex& m) : _m(m) {
        for (int i = 0; i < 2000; ++i)
            if (_m.try_lock()) return;
        _m.lock();
    }
    ~MainLock() { _m.unlock(); }
    MainLock(const MainLock&) = delete;
    MainLock& operator=(const MainLock&) = delete;

private:
    std::recursive_mutex& _m;
};

}  // namespace

// ---- the I/O thread, one for the process ----

namespace {

// Never destroyed: a connection the host lets go of late in the exit (after static
// destruction has begun) still finds its I/O context. The thread itself is joined by
// Shutdown(), or at the latest by the exit handler Context() registers.
class IoThread {
public:
    static IoThread& Get() {
        static IoThread* instance = new IoThread;
        return *instance;
    }

    asio::io_context& Context() {
        std::lock_guard lock(_mutex);
        if (!_thread.joinable()) {
            // A host that never calls Shutdown() still has the thread joined before the globals
            // it posts to (the main-thread queue, built before main) are destroyed: exit handlers
            // registered now run before those destructors.
            if (!_exitHookSet) {
                _exitHookSet = true;
                std::atexit([] { IoThread::Get().Stop(); });
            }
            _io.restart();
            _guard.emplace(_io.get_executor());
            _thread = std::thread([this] { _io.run(); });
        }
        return _io;
    }
    void Track(std::weak_ptr<WebSocketConnection::Impl> impl);
    void Stop(std::chrono::milliseconds grace = std::chrono::milliseconds(0));

private:
    asio::io_context _io{1};  // one thread runs it
    std::optional<asio::executor_work_guard<asio::io_context::executor_type>> _guard;
    std::thread _thread;
    std::mutex _mutex;
    bool _exitHookSet = false;
    std::vector<std::weak_ptr<WebSocketConnection::Impl>> _live;
};


}  // namespace

// ---- one connection ----

// Every member below is touched only under `mutex`: completions run under it (ConnExecutor),
// and the main thread takes it to start a connect, a send or a close.
struct WebSocketConnection::Impl : std::enable_shared_from_this<WebSocketConnection::Impl> {
    Impl(asio::io_context& io, Uri u, Options o)
        : mutex(std::make_shared<std::recursive_mutex>()),
          exec(io.get_executor(), mutex),
          uri(std::move(u)),
          options(std::move(o)),
          resolver(exec),
          deadline(exec),
          keepAlive(exec) {
        ++gLive;
    }
    virtual ~Impl() { --gLive; }

    virtual void DoConnect() = 0;
    virtual void DoWrite(std::vector<uint8_t> data, bool text, Done done) = 0;
    virtual void DoClose(uint16_t code, Done done) = 0;
    virtual void DoAbort() = 0;

    // Runs `f` on the main thread unless the owner has gone by then. Weak: a queue that is
    // never drained (shutdown) keeps no connection alive past its I/O thread.
    template <class F> void ToMain(F f) {
        MainThreadQueue::Post([weak = weak_from_this(), f = std::move(f)]() mutable {
            auto self = weak.lock();
            if (self && !self->detached) f(*self);
        });
    }

    // The end of the connect phase, successful or not.
    void FinishConnect(const beast::error_code& ec) {
        if (connectFinished) return;
        connectFinished = true;
        deadline.cancel();
        if (abandoned) return;  // a close while connecting answers for it
        if (ec) {
            state = State::Closed;
            Error e = timedOut ? Error{static_cast<int>(beast::error::timeout),
                                       "connection to " + uri.text + " timed out after " +
                                           std::to_string(options.connectTimeoutSeconds) + " s"}
                               : ToError(ec);
            ToMain([e](Impl& i) { if (i.connectDone) i.connectDone(e); });
            return;
        }
        state = State::Open;
        ToMain([](Impl& i) { if (i.connectDone) i.connectDone(std::nullopt); });
        StartKeepAlive();
        StartRead();
    }

    void StartDeadline() {
        deadline.expires_after(std::chrono::seconds(std::max(1, options.connectTimeoutSeconds)));
        deadline.async_wait([self = shared_from_this()](const beast::error_code& ec) {
            if (ec || self->connectFinished) return;
            self->timedOut = true;
            self->DoAbortConnect();
        });
    }
    virtual void DoAbortConnect() = 0;
    virtual void StartRead() = 0;
    virtual void Ping() = 0;

    // Keep-alive on one coarse timer rather than per read: a ping after an interval in which
    // nothing arrived, and a peer silent for two intervals fails the connection.
    void StartKeepAlive() {
        keepAlive.expires_after(std::chrono::seconds(std::max(1, options.keepAliveSeconds)));
        keepAlive.async_wait([self = shared_from_this()](const beast::error_code& ec) {
            if (ec || self->aborted || self->readEnded) return;
            self->KeepAliveTick();
        });
    }
    void KeepAliveTick() {
        size_t partial = PartialBytes();
        if (received || partial != partialAtTick) {
            received = false;
            silentTicks = 0;
        } else if (++silentTicks >= 2) {
            silentTimeout = true;  // the read this cuts short says why
            DoAbortConnect();
            return;
        } else if (!closing) {
            Ping();
        }
        partialAtTick = partial;
        StartKeepAlive();
    }
    virtual size_t PartialBytes() = 0;

    // A read ended with an error.
    void ReadEnded(const beast::error_code& ec) {
        readEnded = true;
        keepAlive.cancel();
        if (ec == websocket::error::closed) {
            if (state != State::CloseSent) state = State::CloseReceived;
            PostCloseReceived();
        } else if (!closing && !aborted) {
            state = State::Aborted;
            Error e = ToError(ec);
            if (ec == websocket::error::message_too_big)
                e.message = "an incoming message is larger than the limit of " + std::to_string(options.maxMessageBytes) +
                            " bytes (" + e.message + "); the connection is closed";
            if (silentTimeout)
                e = Error{static_cast<int>(beast::error::timeout),
                          "nothing arrived from " + uri.text + " for " + std::to_string(2 * std::max(1, options.keepAliveSeconds)) +
                              " s, not even an answer to a keep-alive ping; the connection is closed"};
            ToMain([e](Impl& i) { if (i.events.onReadError) i.events.onReadError(e); });
        }
        if (pendingCloseDone && closeCompleted) FinishClose();
    }

    // The peer's close frame, once per connection.
    void PostCloseReceived() {
        if (closeReceivedPosted) return;
        closeReceivedPosted = true;
        ToMain([](Impl& i) { if (i.events.onCloseReceived) i.events.onCloseReceived(); });
    }

    // Our closing handshake finished; reported after the read that saw it, and after the peer's
    // close frame (which a read cut short by the handshake did not report).
    void FinishClose() {
        auto done = std::move(*pendingCloseDone);
        pendingCloseDone.reset();
        auto result = closeResult;
        if (!result) PostCloseReceived();
        if (state != State::Aborted) state = State::Closed;
        ToMain([done = std::move(done), result](Impl&) { if (done) done(result); });
    }

    void Delivered(int64_t size) {  // main thread
        int64_t before = queuedBytes.fetch_sub(size);
        if (before > kMaxQueuedBytes && before - size <= kMaxQueuedBytes) {
            MainLock lock(*mutex);
            if (paused) {
                paused = false;
                StartRead();
            }
        }
    }

    std::shared_ptr<std::recursive_mutex> mutex;
    ConnExecutor exec;
    Uri uri;
    Options options;
    asio::ip::basic_resolver<tcp, ConnExecutor> resolver;
    asio::basic_waitable_timer<std::chrono::steady_clock, asio::wait_traits<std::chrono::steady_clock>, ConnExecutor> deadline, keepAlive;
    std::atomic<State> state{State::None};
    std::atomic<int64_t> queuedBytes{0};

    // Main thread only.
    bool detached = false;
    Events events;
    Done connectDone;

    // Under `mutex`.
    beast::flat_buffer readBuffer;
    bool connectFinished = false, timedOut = false, abandoned = false;
    bool closing = false, closeCompleted = false, closeReceivedPosted = false, aborted = false, readEnded = false, paused = false;
    bool received = false, pinging = false, silentTimeout = false;
    int silentTicks = 0;
    size_t partialAtTick = 0;
    std::optional<Done> pendingCloseDone;
    std::optional<Error> closeResult;
};

namespace {

using TcpStream = beast::basic_stream<tcp, ConnExecutor>;
using PlainStream = websocket::stream<TcpStream>;
using TlsStream = websocket::stream<beast::ssl_stream<TcpStream>>;

template <class Stream>
struct Session final : WebSocketConnection::Impl {
    template <class... A>
    Session(asio::io_context& io, WebSocketConnection::Uri u, WebSocketConnection::Options o, A&&... streamArgs)
        : Impl(io, std::move(u), std::move(o)), ws(exec, std::forward<A>(streamArgs)...) {}

    auto& Lowest() { return beast::get_lowest_layer(ws); }

    void DoConnect() override {
        StartDeadline();
        resolver.async_resolve(uri.host, uri.port, [self = Self()](const beast::error_code& ec, tcp::resolver::results_type r) {
            if (ec) return self->FinishConnect(ec);
            self->Lowest().async_connect(r, [self](const beast::error_code& ec2, const tcp::endpoint&) {
                if (ec2) return self->FinishConnect(ec2);
                // small game messages must not wait for the peer's delayed acknowledgement
                beast::error_code ignored;
                self->Lowest().socket().set_option(tcp::no_delay(true), ignored);
                self->AfterTcp();
            });
        });
    }

    void AfterTcp() {
        if constexpr (std::is_same_v<Stream, TlsStream>) {
            auto& tls = ws.next_layer();
            if (!SSL_set_tlsext_host_name(tls.native_handle(), uri.host.c_str()))
                return FinishConnect(beast::error_code(static_cast<int>(::ERR_get_error()), asio::error::get_ssl_category()));
            if (options.verifyPeer) tls.set_verify_callback(ssl::host_name_verification(uri.host));
            tls.async_handshake(ssl::stream_base::client, [self = Self()](const beast::error_code& ec) {
                if (ec) return self->FinishConnect(ec);
                self->Handshake();
            });
        } else {
            Handshake();
        }
    }

    void Handshake() {
        websocket::stream_base::timeout t{};
        t.handshake_timeout = std::chrono::seconds(std::max(1, options.connectTimeoutSeconds));
        t.idle_timeout = websocket::stream_base::none();  // StartKeepAlive's timer instead
        t.keep_alive_pings = false;
        ws.set_option(t);
        ws.read_message_max(static_cast<size_t>(std::max<int64_t>(1, options.maxMessageBytes)));
        ws.auto_fragment(false);
        ws.write_buffer_bytes(kWriteChunk);
        ws.control_callback([this](websocket::frame_type, beast::string_view) { received = true; });
        std::string host = uri.host.find(':') != std::string::npos ? "[" + uri.host + "]" : uri.host;
        bool defaultPort = (uri.scheme == "ws" && uri.port == "80") || (uri.scheme == "wss" && uri.port == "443");
        if (!defaultPort) host += ":" + uri.port;
        ws.async_handshake(host, uri.target, [self = Self()](const beast::error_code& ec) { self->FinishConnect(ec); });
    }

    void DoAbortConnect() override {
        resolver.cancel();
        Lowest().close();
    }

    size_t PartialBytes() override { return readBuffer.size(); }

    void Ping() override {
        if (pinging) return;
        pinging = true;
        ws.async_ping({}, [self = Self()](const beast::error_code&) { self->pinging = false; });
    }

    // Frames straight into the message buffer, one read per frame: Beast's whole-message read
    // asks the socket for at most 1536 bytes at a time, and each of those reads is a trip through
    // the I/O thread's queue. The buffer keeps its capacity from message to message.
    void StartRead() override {
        if (aborted) return;
        // (a frame past the message limit fails at its header, before any of it is stored)
        size_t want = std::max(readBuffer.capacity() - readBuffer.size(), kReadChunk);
        ws.async_read_some(readBuffer.prepare(want), [self = Self()](const beast::error_code& ec, size_t n) {
            if (ec) return self->ReadEnded(ec);
            self->readBuffer.commit(n);
            if (!self->ws.is_message_done()) return self->StartRead();
            self->received = true;
            WebSocketConnection::Message m;
            m.text = self->ws.got_text();
            auto data = self->readBuffer.data();
            auto first = static_cast<const uint8_t*>(data.data());
            m.bytes.assign(first, first + data.size());
            self->readBuffer.clear();
            if (self->readBuffer.capacity() > kKeptReadBytes) self->readBuffer.shrink_to_fit();  // after a rare large one
            auto size = static_cast<int64_t>(m.bytes.size());
            int64_t queued = self->queuedBytes.fetch_add(size) + size;
            // The next read first and the hand-over last, so the mutex is free by the time the
            // main thread answers the message with a send.
            if (queued > kMaxQueuedBytes) self->paused = true;
            else self->StartRead();
            self->ToMain([m = std::move(m), size](Impl& i) mutable {
                i.Delivered(size);
                if (i.events.onMessage) i.events.onMessage(m);
            });
        });
    }

    void DoWrite(std::vector<uint8_t> data, bool text, WebSocketConnection::Done done) override {
        if (state != State::Open || aborted) {
            ToMain([done = std::move(done)](Impl&) { if (done) done(WebSocketConnection::Error{-1, "the connection is not open"}); });
            return;
        }
        // The bytes stay with the operation until it completes.
        auto owned = std::make_shared<std::vector<uint8_t>>(std::move(data));
        ws.text(text);
        ws.async_write(asio::buffer(*owned), [self = Self(), owned, done = std::move(done)](const beast::error_code& ec, size_t) mutable {
            std::optional<WebSocketConnection::Error> e;
            if (ec) e = ToError(ec);
            self->ToMain([done = std::move(done), e](Impl&) { if (done) done(e); });
        });
    }

    void DoClose(uint16_t code, WebSocketConnection::Done done) override {
        State s = state;
        if (s == State::Connecting && !connectFinished) {
            abandoned = true;
            DoAbortConnect();
            state = State::Closed;
            ToMain([done = std::move(done)](Impl&) { if (done) done(std::nullopt); });
            return;
        }
        if (readEnded || closing || s != State::Open) {
            // The peer's close was already answered (or nothing is open): nothing to send.
            if (s != State::Aborted) state = State::Closed;
            ToMain([done = std::move(done)](Impl&) { if (done) done(std::nullopt); });
            return;
        }
        closing = true;
        state = State::CloseSent;
        pendingCloseDone = std::move(done);
        ws.async_close(websocket::close_reason(code), [self = Self()](const beast::error_code& ec) {
            if (ec && ec != websocket::error::closed) self->closeResult = ToError(ec);
            if (ec) self->Lowest().close();  // a failed handshake leaves nothing to wait for
            self->closeCompleted = true;
            if (self->readEnded || self->paused) self->FinishClose();
        });
    }

    void DoAbort() override {
        if (aborted) return;
        aborted = true;
        abandoned = true;
        resolver.cancel();
        deadline.cancel();
        keepAlive.cancel();
        Lowest().close();
        if (state != State::Closed) state = State::Aborted;
    }

    std::shared_ptr<Session> Self() { return std::static_pointer_cast<Session>(shared_from_this()); }

    Stream ws;
};

using PlainSession = Session<PlainStream>;
using TlsSession = Session<TlsStream>;

// Owns the TLS context the stream refers to; the context is built before the stream.
struct TlsHolder {
    explicit TlsHolder(const WebSocketConnection::Options& o) : ctx(ssl::context::tls_client) {
        ctx.set_options(ssl::context::default_workarounds | ssl::context::no_sslv2 | ssl::context::no_sslv3 |
                        ssl::context::no_tlsv1 | ssl::context::no_tlsv1_1);
        if (o.verifyPeer) {
            ctx.set_verify_mode(ssl::verify_peer);
            ctx.set_default_verify_paths(error);
            if (!error && !o.caFile.empty()) ctx.load_verify_file(o.caFile, error);
        } else {
            ctx.set_verify_mode(ssl::verify_none);
        }
    }
    ssl::context ctx;
    beast::error_code error;  // loading the trust anchors failed: the connect reports it
};

}  // namespace

void IoThread::Track(std::weak_ptr<WebSocketConnection::Impl> impl) {
    std::lock_guard lock(_mutex);
    std::erase_if(_live, [](const auto& w) { return w.expired(); });
    _live.push_back(std::move(impl));
}

void IoThread::Stop(std::chrono::milliseconds grace) {
    std::vector<std::shared_ptr<WebSocketConnection::Impl>> live;
    {
        std::lock_guard lock(_mutex);
        if (!_thread.joinable()) return;
        for (auto& w : _live)
            if (auto s = w.lock()) live.push_back(std::move(s));
        _live.clear();
    }
    // Closes that were started (NetworkManager.Free at exit) finish their handshake if they can.
    auto until = std::chrono::steady_clock::now() + grace;
    auto closing = [&] {
        for (auto& s : live) {
            std::lock_guard lock(*s->mutex);
            if (s->closing && !s->closeCompleted && !s->aborted) return true;
        }
        return false;
    };
    while (std::chrono::steady_clock::now() < until && closing()) std::this_thread::sleep_for(std::chrono::milliseconds(2));
    for (auto& s : live) {
        std::lock_guard lock(*s->mutex);
        s->DoAbort();
    }
    live.clear();
    std::thread t;
    {
        std::lock_guard lock(_mutex);
        _guard.reset();
        t = std::move(_thread);
    }
    t.join();  // returns once the aborted operations have completed
}

// ---- the public face ----

const char* WebSocketConnection::StateName(State s) {
    switch (s) {
        case State::None: return "None";
        case State::Connecting: return "Connecting";
        case State::Open: return "Open";
        case State::CloseSent: return "CloseSent";
        case State::CloseReceived: return "CloseReceived";
        case State::Closed: return "Closed";
        case State::Aborted: return "Aborted";
    }
    return "None";
}

Result<WebSocketConnection::Uri> WebSocketConnection::ParseUri(std::string_view text) {
    auto bad = [&](const std::string& why) { return Fail("invalid URI \"" + std::string(text.substr(0, 200)) + "\": " + why); };
    if (text.size() > 8192) return bad("longer than 8192 characters");
    for (unsigned char c : text)
        if (c <= 0x20 || c == 0x7F) return bad("it holds a blank or a control character");
    Uri u;
    u.text = std::string(text);
    auto colon = text.find("://");
    if (colon == std::string_view::npos || colon == 0) return bad("no scheme followed by \"://\"");
    for (size_t i = 0; i < colon; ++i) {
        char c = text[i];
        bool ok = std::isalpha(static_cast<unsigned char>(c)) ||
                  (i > 0 && (std::isdigit(static_cast<unsigned char>(c)) || c == '+' || c == '-' || c == '.'));
        if (!ok) return bad("the scheme holds '" + std::string(1, c) + "'");
        u.scheme.push_back(static_cast<char>(std::tolower(static_cast<unsigned char>(c))));
    }
    std::string_view rest = text.substr(colon + 3);
    size_t end = rest.find_first_of("/?#");
    std::string_view authority = rest.substr(0, end);
    std::string_view tail = end == std::string_view::npos ? std::string_view{} : rest.substr(end);
    if (authority.find('@') != std::string_view::npos) return bad("user information is not supported");
    std::string_view portText;
    if (!authority.empty() && authority.front() == '[') {
        auto close = authority.find(']');
        if (close == std::string_view::npos) return bad("an IPv6 address without ']'");
        u.host = std::string(authority.substr(1, close - 1));
        std::string_view after = authority.substr(close + 1);
        if (!after.empty()) {
            if (after.front() != ':') return bad("characters after the IPv6 address");
            portText = after.substr(1);
            if (portText.empty()) return bad("an empty port");
        }
    } else {
        auto c = authority.rfind(':');
        u.host = std::string(authority.substr(0, c));
        if (c != std::string_view::npos) {
            portText = authority.substr(c + 1);
            if (portText.empty()) return bad("an empty port");
        }
    }
    if (u.host.empty()) return bad("no host");
    if (!portText.empty()) {
        if (portText.size() > 5 || !std::all_of(portText.begin(), portText.end(), [](char c) { return c >= '0' && c <= '9'; }))
            return bad("the port is not a number");
        int port = std::stoi(std::string(portText));
        if (port < 1 || port > 65535) return bad("the port is outside 1..65535");
        u.port = std::to_string(port);
    } else if (u.scheme == "ws" || u.scheme == "http") {
        u.port = "80";
    } else if (u.scheme == "wss" || u.scheme == "https") {
        u.port = "443";
    }
    auto hash = tail.find('#');
    u.target = std::string(tail.substr(0, hash));
    if (u.target.empty() || u.target.front() != '/') u.target.insert(0, "/");
    return u;
}

WebSocketConnection::WebSocketConnection(Uri uri, Options options) : _uri(std::move(uri)), _options(std::move(options)) {}

WebSocketConnection::~WebSocketConnection() {
    if (!_impl) return;
    _impl->detached = true;
    _impl->events = {};
    _impl->connectDone = nullptr;
    MainLock lock(*_impl->mutex);
    _impl->DoAbort();
}

std::optional<WebSocketConnection::Error> WebSocketConnection::Connect(Events events, Done done) {
    if (_connectCalled) return Error{-1, "the socket to " + _uri.text + " has already connected once"};
    if (_uri.scheme != "ws" && _uri.scheme != "wss")
        return Error{-1, "unsupported scheme \"" + _uri.scheme + "\" in " + _uri.text + " (ws or wss)"};
    _connectCalled = true;
    auto& io = IoThread::Get().Context();
    if (_uri.scheme == "wss") {
        auto holder = std::make_shared<TlsHolder>(_options);
        if (holder->error) return Error{holder->error.value(), "trust anchors for " + _uri.text + ": " + holder->error.message()};
        // The session keeps the holder (and so the TLS context) alive as long as its stream.
        auto session = std::shared_ptr<TlsSession>(new TlsSession(io, _uri, _options, holder->ctx),
                                                   [holder](TlsSession* s) { delete s; });
        _impl = session;
    } else {
        _impl = std::make_shared<PlainSession>(io, _uri, _options);
    }
    IoThread::Get().Track(_impl);
    _impl->events = std::move(events);
    _impl->connectDone = std::move(done);
    _impl->state = State::Connecting;
    MainLock lock(*_impl->mutex);
    _impl->DoConnect();
    return std::nullopt;
}

void WebSocketConnection::Send(std::vector<uint8_t> data, bool text, Done done) {
    if (!_impl) {
        if (done) MainThreadQueue::Post([done = std::move(done)] { done(Error{-1, "the connection is not open"}); });
        return;
    }
    // Started here, under the connection's mutex: the write goes out from this thread.
    MainLock lock(*_impl->mutex);
    _impl->DoWrite(std::move(data), text, std::move(done));
}

void WebSocketConnection::Close(uint16_t code, Done done) {
    if (!_impl) {
        if (done) MainThreadQueue::Post([done = std::move(done)] { done(std::nullopt); });
        return;
    }
    MainLock lock(*_impl->mutex);
    _impl->DoClose(code, std::move(done));
}

WebSocketConnection::State WebSocketConnection::GetState() const { return _impl ? _impl->state.load() : State::None; }

void WebSocketConnection::Shutdown(std::chrono::milliseconds grace) { IoThread::Get().Stop(grace); }

size_t WebSocketConnection::LiveCount() { return gLive.load(); }

}  // namespace Engine
