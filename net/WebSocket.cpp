/*
 * Drives one connection from connect to close and reports to four script callbacks. Connect leads
 * to ConnectDone, which runs the open callback and then starts listening; from there messages, a
 * peer's close and read errors arrive as events. Sends pass through a queueing lock so that one is
 * in flight at a time. _state decides which calls still act, and _listening whether incoming
 * events are delivered. Connection callbacks hold weak references, so they do nothing to a socket
 * that is already gone.
 */
#include "net/WebSocket.h"

#include <stdexcept>

#include "platform/engine/Debug.h"
#include "platform/net/WebSocketConnection.h"

namespace Kelo {

using Engine::Debug;
using Conn = Engine::WebSocketConnection;
using ConnState = Conn::State;

namespace {
constexpr int32_t kOpen = static_cast<int32_t>(ConnState::Open);
constexpr int32_t kConnecting = static_cast<int32_t>(ConnState::Connecting);
constexpr int32_t kCloseSent = static_cast<int32_t>(ConnState::CloseSent);
constexpr int32_t kCloseReceived = static_cast<int32_t>(ConnState::CloseReceived);
constexpr int32_t kClosed = static_cast<int32_t>(ConnState::Closed);
constexpr int32_t kAborted = static_cast<int32_t>(ConnState::Aborted);
}  // namespace

// ---- lock ----

void WSLock::LockAsync(std::function<void(Releaser&)> granted) {
    // If the lock is free, the callback runs before this call returns.
    _waiting.push_back(std::move(granted));
    Grant();
}

void WSLock::Releaser::Dispose() { _lock.Release(); }

void WSLock::Release() {
    _held = false;
    Grant();
}

// Iterative, so a long queue of refused sends does not recurse once per send.
void WSLock::Grant() {
    // A callback that releases the lock lands here again; it returns at once, and the outer loop
    // sees _held cleared and takes the next waiter.
    if (_granting) return;
    _granting = true;
    while (!_held && !_waiting.empty()) {
        _held = true;
        // The entry leaves the queue before it runs, because the callback may queue more work.
        auto next = std::move(_waiting.front());
        _waiting.pop_front();
        next(_releaser);
    }
    _granting = false;
}

// ---- socket ----

WebSocket::Settings& WebSocket::DefaultSettings() {
    static Settings settings;
    return settings;
}

std::shared_ptr<WebSocket> WebSocket::Create(std::string_view uri) {
    auto parsed = Conn::ParseUri(uri);
    if (!parsed.Ok()) throw std::invalid_argument("WebSocket.Create: " + parsed.Error());
    // The settings are copied into the options here, so later changes affect only sockets created
    // afterwards.
    const Settings& s = DefaultSettings();
    Conn::Options o;
    o.keepAliveSeconds = s.keepAliveSeconds;
    o.connectTimeoutSeconds = s.connectTimeoutSeconds;
    o.maxMessageBytes = s.maxMessageBytes;
    o.caFile = s.caFile;
    o.verifyPeer = s.verifyPeer;
    auto conn = std::make_unique<Conn>(std::move(parsed).Value(), std::move(o));
    return std::make_shared<WebSocket>(Token{}, std::string(uri), std::move(conn));
}

WebSocket::WebSocket(Token, std::string uri, std::unique_ptr<Conn> connection)
    : _uri(std::move(uri)), _ws(std::move(connection)) {}

WebSocket::~WebSocket() = default;  // the connection aborts and calls nothing back

void WebSocket::Connect() {
    Debug::Log("[WebSocket] Connect to " + _uri);
    // The socket owns the connection, so a strong reference in its callbacks would be a cycle that
    // keeps both alive.
    std::weak_ptr<WebSocket> weak = weak_from_this();
    Conn::Events events;
    events.onMessage = [weak](Conn::Message& m) { if (auto s = weak.lock()) s->MessageArrived(m.bytes); };
    events.onCloseReceived = [weak] { if (auto s = weak.lock()) s->CloseReceived(); };
    events.onReadError = [weak](const Conn::Error& e) { if (auto s = weak.lock()) s->ReadFailed(e.message); };
    auto failed = _ws->Connect(std::move(events), [weak](std::optional<Conn::Error> e) {
        if (auto s = weak.lock()) s->ConnectDone(e ? std::optional<std::string>(e->message) : std::nullopt, e ? e->code : 0);
    });
    // A failure to start is reported at once and leaves _state unchanged; later failures come
    // through ConnectDone.
    if (failed) {
        Debug::LogError("[WebSocket] Exception : " + failed->message);
        CallOnError(-1, failed->message);
        return;
    }
    // ConnectDone ignores a success unless it finds this state, so completion has to come after
    // this line.
    _state = kConnecting;
}

void WebSocket::ConnectDone(std::optional<std::string> error, int code) {
    auto self = shared_from_this();  // a callback may drop the script's last reference
    if (error) {
        if (_closeRequested) return;  // a close while connecting answered for the attempt
        _state = kClosed;
        Debug::LogError("[WebSocket] connect to " + _uri + " failed");
        CallOnError(code, *error);
        return;
    }
    if (_state != kConnecting) return;  // closed meanwhile
    _state = kOpen;
    try {
        // The state is already open here, so the callback can send. Listening starts only after it
        // returns.
        CallOnOpen();
    } catch (const std::exception& e) {
        Debug::LogError(std::string("[WebSocket] Exception : ") + e.what());
        CallOnError(-1, e.what());
        return;  // no receive loop: the connection stays open, nothing is read
    }
    Listen();
}

void WebSocket::Listen() {
    // A new buffer rather than a cleared one, so a script still holding the previous buffer keeps
    // its bytes.
    _buffer = std::make_shared<WSBuffer>(512);
    _listening = true;
}

void WebSocket::MessageArrived(std::vector<uint8_t>& bytes) {
    if (!_listening) return;
    auto self = shared_from_this();
    // The buffer is reused for each message, so its contents last only until the next one arrives.
    _buffer->Clear();
    _buffer->Append(bytes);
    DeliverMessage();
}

bool WebSocket::DeliverMessage() {
    try {
        CallOnMessage();
    } catch (const std::exception& e) {
        Debug::LogError("[WebSocket] A Lua exception occurred :  " + _uri);
        Debug::LogError(std::string("[WebSocket] Exception: ") + e.what());
        // Listening is restarted only if it has not ended during the callback; otherwise a closed
        // socket would start delivering again.
        if (_listening) Listen();  // a fresh loop; the message is dropped
    }
    return _listening;
}

void WebSocket::CloseReceived() {
    if (!_listening) return;
    auto self = shared_from_this();
    // After a close of our own the state is kCloseSent and stays so, which makes the Close below
    // return without sending another.
    if (_state == kOpen) _state = kCloseReceived;
    // The message callback runs once more with a buffer of length 0, before the close is answered.
    _buffer->Clear();
    if (!DeliverMessage()) return;
    Close();
}

void WebSocket::ReadFailed(const std::string& message) {
    if (!_listening) return;
    auto self = shared_from_this();
    _listening = false;
    // Set before the callback runs, so a Close called from inside it returns at once.
    _state = kAborted;
    Debug::LogError("[WebSocket] Recv message from " + _uri + " failed");
    Debug::LogError("[WebSocket] Exception: " + message);
    CallOnClose();
}

void WebSocket::Send(std::vector<uint8_t> data) { SendAsync(std::move(data)); }

std::shared_ptr<WSSendResult> WebSocket::SendAsync(std::vector<uint8_t> data) {
    // The result is returned right away and filled in when the send ends or is refused.
    auto result = std::make_shared<WSSendResult>();
    std::weak_ptr<WebSocket> weak = weak_from_this();
    _locker.LockAsync([weak, result, data = std::move(data)](WSLock::Releaser& releaser) mutable {
        auto self = weak.lock();
        if (!self) {
            result->done = true;
            result->error = "the socket is gone";
            return;
        }
        // Checked when the lock is granted, not when the send was queued, since the socket may
        // have closed while it waited.
        if (self->_state != kOpen) {
            std::string name = Conn::StateName(static_cast<ConnState>(self->_state));
            Debug::LogError("[WebSocket] SendMessageAsync: Connection is not open : " + name);
            result->done = true;
            result->error = "not open: " + name;
            // Frees the lock at once so the sends queued behind this one are handled too.
            releaser.Dispose();
            return;
        }
        self->_ws->Send(std::move(data), false, [weak, result](std::optional<Conn::Error> e) {
            result->done = true;
            if (e) result->error = e->message;
            // The lock stays held until the connection reports the send finished, which keeps
            // messages in order.
            if (auto s = weak.lock()) s->_locker.Release();
        });
    });
    return result;
}

void WebSocket::Close() { CloseAsync(); }

void WebSocket::CloseAsync() {
    if (_state != kConnecting && _state != kOpen && _state != kCloseReceived) return;
    // Tells ConnectDone to stay silent if the pending attempt now fails; the close completion
    // reports instead.
    _closeRequested = true;
    // From here a second call stops at the guard above.
    if (_state == kOpen) _state = kCloseSent;
    std::weak_ptr<WebSocket> weak = weak_from_this();
    _ws->Close(1000, [weak](std::optional<Conn::Error> e) {
        auto self = weak.lock();
        if (!self) return;
        self->_listening = false;
        // An aborted socket keeps that state even when a close completes afterwards.
        if (self->_state != kAborted) self->_state = kClosed;
        if (e) {
            // no close callback: the failure goes to the host's unhandled-error report
            Debug::LogException(std::runtime_error("[WebSocket] close of " + self->_uri + " failed: " + e->message));
            return;
        }
        self->CallOnClose();
    });
}

void WebSocket::Free() {
    // The close starts first and the callbacks are dropped next, so its completion finds none to
    // call and only logs.
    CloseAsync();
    _onOpen = nullptr;
    _onClose = nullptr;
    _onMessage = nullptr;
    _onError = nullptr;
}

void WebSocket::CallOnOpen() {
    Debug::Log("[WebSocket] Connected to : " + _uri);
    if (auto cb = _onOpen) cb();  // a copy: the callback may replace itself
}

void WebSocket::CallOnClose() {
    Debug::Log("[WebSocket] Connection closed : " + _uri);
    if (auto cb = _onClose) {
        // An exception from the script is logged here so that it does not reach the connection
        // code that called in.
        try {
            cb(0);
        } catch (const std::exception& e) {
            Debug::LogException(e);
        }
    }
}

void WebSocket::CallOnMessage() {
    // Exceptions are left to DeliverMessage, which logs them and starts a fresh buffer.
    if (auto cb = _onMessage) cb(_buffer);
}

void WebSocket::CallOnError(int32_t code, const std::string& message) {
    // As with the close callback, a copy is called, so the script may replace or clear its handler
    // meanwhile.
    if (auto cb = _onError) {
        try {
            cb(code, message);
        } catch (const std::exception& e) {
            Debug::LogException(e);
        }
    }
}

}  // namespace Kelo
