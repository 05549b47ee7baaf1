#pragma once
// The client through which scripts talk to game servers. Created by NetworkManager's factory,
// it connects once, sends whole binary messages one at a time in call order (WSLock), and hands
// each complete incoming message to the message callback in one reused WSBuffer (copy what you
// need before returning). Every callback runs on the main thread; any of them may drop the last
// reference to the socket or free the manager, so each step re-checks after calling out.
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "net/WSBuffer.h"

namespace Engine {
class WebSocketConnection;
}

namespace Kelo {

// A first-come lock with one holder; main thread. Granting runs directly in the call that frees
// the lock, and an uncontended LockAsync grants at once.
class WSLock {
public:
    class Releaser {
    public:
        explicit Releaser(WSLock& lock) : _lock(lock) {}
        void Dispose();  // once per grant
    private:
        WSLock& _lock;
    };
    void LockAsync(std::function<void(Releaser&)> granted);
    void Release();  // what Releaser::Dispose does, for a holder that kept no releaser
    bool Held() const { return _held; }
    size_t Waiting() const { return _waiting.size(); }

private:
    void Grant();
    bool _held = false;
    bool _granting = false;
    std::deque<std::function<void(Releaser&)>> _waiting;
    Releaser _releaser{*this};
};

// The completion handle of one send.
struct WSSendResult {
    bool done = false;
    std::optional<std::string> error;  // refused (not open) or failed
};

class WebSocket : public std::enable_shared_from_this<WebSocket> {
    struct Token {};

public:
    static constexpr int32_t RECV_CHUNK_SIZE = 1024;

    using OpenCallback = std::function<void()>;
    using CloseCallback = std::function<void(int32_t)>;
    using MessageCallback = std::function<void(std::shared_ptr<WSBuffer>)>;
    using ErrorCallback = std::function<void(int32_t, std::string)>;

    // Settings for sockets created afterwards (tests shorten the time-out; a studio's test
    // server may add a CA file). Certificate verification stays on unless turned off here.
    struct Settings {
        int keepAliveSeconds = 20;
        int connectTimeoutSeconds = 30;
        int64_t maxMessageBytes = 16 * 1024 * 1024;
        std::string caFile;
        bool verifyPeer = true;
    };
    static Settings& DefaultSettings();

    // A malformed URI throws std::invalid_argument saying why.
    static std::shared_ptr<WebSocket> Create(std::string_view uri);
    WebSocket(Token, std::string uri, std::unique_ptr<Engine::WebSocketConnection> connection);
    ~WebSocket();

    void OnOpen(OpenCallback cb) { _onOpen = std::move(cb); }
    void OnClose(CloseCallback cb) { _onClose = std::move(cb); }
    void OnMessage(MessageCallback cb) { _onMessage = std::move(cb); }
    void OnError(ErrorCallback cb) { _onError = std::move(cb); }

    void Connect();
    int32_t State() const { return _state; }
    void Send(std::vector<uint8_t> data);
    std::shared_ptr<WSSendResult> SendAsync(std::vector<uint8_t> data);
    void Close();
    void Free();
    const std::string& Uri() const { return _uri; }

private:
    void ConnectDone(std::optional<std::string> error, int code);
    void Listen();
    void MessageArrived(std::vector<uint8_t>& bytes);
    void CloseReceived();
    void ReadFailed(const std::string& message);
    void CloseAsync();
    bool DeliverMessage();  // false when the socket may not go on
    void CallOnOpen();
    void CallOnClose();
    void CallOnMessage();
    void CallOnError(int32_t code, const std::string& message);

    std::string _uri;
    std::unique_ptr<Engine::WebSocketConnection> _ws;
    WSLock _locker;
    int32_t _state = 0;          // the connection state as the main thread has seen it
    bool _listening = false;     // a receive loop runs
    bool _closeRequested = false;
    std::shared_ptr<WSBuffer> _buffer;
    OpenCallback _onOpen;
    CloseCallback _onClose;
    MessageCallback _onMessage;
    ErrorCallback _onError;
};

}  // namespace Kelo
