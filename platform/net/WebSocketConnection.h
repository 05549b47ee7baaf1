#pragma once
// One RFC 6455 client connection (ws:// and wss://) over Boost.Beast. Its input and output run
// on the process's WebSocket I/O thread; every completion and every incoming message reaches
// the main thread through MainThreadQueue, whole (a message is gathered on the I/O thread, up
// to Options::maxMessageBytes). Keep-alive pings go out after keepAliveSeconds without traffic,
// and a peer silent for twice that long fails the connection.
//
// Destroying the connection (main thread) aborts it: no callback of it runs afterwards, and
// nothing it queued to the main thread touches it.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/engine/Result.h"

namespace Engine {

class WebSocketConnection {
public:
    // The numbers are the ones scripts see.
    enum class State : int { None = 0, Connecting = 1, Open = 2, CloseSent = 3, CloseReceived = 4, Closed = 5, Aborted = 6 };
    static const char* StateName(State s);

    struct Uri {
        std::string text;    // as given
        std::string scheme;  // lower case
        std::string host;    // without the brackets of an IPv6 literal
        std::string port;    // explicit or the scheme's default ("80" / "443"; empty for other schemes)
        std::string target;  // path and query, "/" at least
    };
    // An absolute URI "scheme://host[:port][/path][?query]"; the scheme is not checked here (a
    // socket for "http://..." is made and fails when it connects).
    static Result<Uri> ParseUri(std::string_view text);

    struct Options {
        int keepAliveSeconds = 20;
        int connectTimeoutSeconds = 30;             // resolve, TCP, TLS and the opening handshake together
        int64_t maxMessageBytes = 16 * 1024 * 1024;  // a longer incoming message fails the connection
        bool verifyPeer = true;                     // wss: certificate chain and host name
        std::string caFile;                         // wss: an extra trust anchor (PEM), besides the system's
    };

    // A transport failure: the native error value and its text.
    struct Error {
        int code = 0;
        std::string message;
    };
    using Done = std::function<void(std::optional<Error>)>;  // main thread

    struct Message {
        bool text = false;
        std::vector<uint8_t> bytes;
    };
    // All on the main thread.
    struct Events {
        std::function<void(Message&)> onMessage;
        std::function<void()> onCloseReceived;      // the peer's close frame (already answered)
        std::function<void(const Error&)> onReadError;  // the connection broke while open
    };

    WebSocketConnection(Uri uri, Options options);
    ~WebSocketConnection();
    WebSocketConnection(const WebSocketConnection&) = delete;
    WebSocketConnection& operator=(const WebSocketConnection&) = delete;

    // Main thread. Connect once; a scheme other than ws/wss or a second call fails at once,
    // returning the failure (nothing is queued then).
    std::optional<Error> Connect(Events events, Done done);
    // One whole binary (or text) message; one send at a time (the caller serialises them).
    void Send(std::vector<uint8_t> data, bool text, Done done);
    // A closing handshake with `code`; while connecting, the attempt is abandoned. `done` runs
    // once the handshake has finished (or at once when there is nothing to close).
    void Close(uint16_t code, Done done);

    State GetState() const;  // any thread
    const Uri& GetUri() const { return _uri; }

    // Aborts every connection and joins the I/O thread (host shutdown, tests); the next
    // connection starts a new one. Closing handshakes already under way get up to `grace` to
    // finish first. Nothing queued for the main thread afterwards reaches an owner. Main thread.
    static void Shutdown(std::chrono::milliseconds grace = std::chrono::milliseconds(0));
    static size_t LiveCount();  // connections whose I/O has not ended yet

    struct Impl;

private:
    Uri _uri;
    Options _options;
    std::shared_ptr<Impl> _impl;
    bool _connectCalled = false;
};

}  // namespace Engine
