#pragma once
// HTTP requests for scripts (each ends in exactly one of its two callbacks, on the main thread,
// unless the manager goes first: then in none) and the factory and registry of the WebSockets
// handed to scripts, all closed silently at Free.
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/IManager.h"
#include "core/SingletonMono.h"
#include "net/GetSplit.h"
#include "platform/engine/Routine.h"

namespace Engine {
class WebRequest;
}

namespace Kelo {

class WebSocket;

class NetworkManager final : public SingletonMono<NetworkManager>, public IManager {
public:
    static constexpr std::string_view kFullName = "Kelo.NetworkManager";
    using TextCallback = std::function<void(std::string)>;

    void Init(Engine::GameObject& parent) override;
    void Free() override;

    // Missing callbacks and missing or duplicate post data throw std::invalid_argument before
    // anything starts.
    void HTTPRequest(std::string url, std::string method, std::optional<std::string> postData, TextCallback onSuccess,
                     TextCallback onFailed);
    void HTTPGet(std::string url, TextCallback onSuccess, TextCallback onFailed);
    void HTTPPost(std::string url, std::optional<std::string> postData, TextCallback onSuccess, TextCallback onFailed);
    void HTTPPost(std::string url, OrderedFields data, TextCallback onSuccess, TextCallback onFailed);

    // A malformed URI throws std::invalid_argument and registers nothing.
    std::shared_ptr<Kelo::WebSocket> WebSocket(std::string_view uri);
    void WebSocketClose(const std::shared_ptr<Kelo::WebSocket>& ws);
    const std::vector<std::shared_ptr<Kelo::WebSocket>>& websocks() const { return _websocks; }

private:
    Engine::Routine httpGet(std::string url, TextCallback onSuccess, TextCallback onFailed);
    Engine::Routine httpPost(std::string url, OrderedFields data, TextCallback onSuccess, TextCallback onFailed);
    static void processRequestResult(const Engine::WebRequest& request, const TextCallback& onSuccess,
                                     const TextCallback& onFailed);

    std::vector<std::shared_ptr<Kelo::WebSocket>> _websocks;  // handed out, not yet closed through the manager
};

}  // namespace Kelo
