#include "net/NetworkManager.h"

#include <algorithm>
#include <stdexcept>

#include "core/ManagerSupport.h"
#include "net/WebSocket.h"
#include "platform/engine/Debug.h"
#include "platform/net/WebRequest.h"

namespace Kelo {

using Engine::Debug;
using Engine::WebRequest;

namespace {

void RequireCallbacks(const char* op, const NetworkManager::TextCallback& ok, const NetworkManager::TextCallback& failed) {
    if (!ok || !failed) throw std::invalid_argument(std::string("NetworkManager.") + op + ": onSuccess and onFailed are both required");
}

}  // namespace

void NetworkManager::Init(Engine::GameObject& parent) { AttachManager(*this, "NetworkManager", parent); }

void NetworkManager::Free() {
    // The "Free" line and the detach first: the sockets' closes complete on later frames, so
    // their lines still follow it. The list is taken out before any socket is touched.
    auto socks = std::move(_websocks);
    _websocks.clear();
    DetachManager(*this, "NetworkManager");
    // Requests still waiting end here without a callback: the scripts' callbacks they hold
    // must not outlive the interpreter, which is freed after this manager.
    StopAllRoutines();
    for (const auto& ws : socks) ws->Free();
}

void NetworkManager::HTTPRequest(std::string url, std::string method, std::optional<std::string> postData,
                                 TextCallback onSuccess, TextCallback onFailed) {
    if (method == "POST") {
        HTTPPost(std::move(url), std::move(postData), std::move(onSuccess), std::move(onFailed));
    } else if (method == "GET") {
        HTTPGet(std::move(url), std::move(onSuccess), std::move(onFailed));
    } else {
        Debug::Log("[NetworkManager] HTTPRequest called with invalid method parameter : " + method);
    }
}

void NetworkManager::HTTPGet(std::string url, TextCallback onSuccess, TextCallback onFailed) {
    RequireCallbacks("HTTPGet", onSuccess, onFailed);
    StartRoutine(httpGet(std::move(url), std::move(onSuccess), std::move(onFailed)));
}

void NetworkManager::HTTPPost(std::string url, std::optional<std::string> postData, TextCallback onSuccess,
                              TextCallback onFailed) {
    if (!postData) throw std::invalid_argument("NetworkManager.HTTPPost: no post data for " + url);
    FormFields data = GetSplit(*postData);
    HTTPPost(std::move(url), std::move(data), std::move(onSuccess), std::move(onFailed));
}

void NetworkManager::HTTPPost(std::string url, FormFields data, TextCallback onSuccess, TextCallback onFailed) {
    RequireCallbacks("HTTPPost", onSuccess, onFailed);
    StartRoutine(httpPost(std::move(url), std::move(data), std::move(onSuccess), std::move(onFailed)));
}

Engine::Routine NetworkManager::httpGet(std::string url, TextCallback onSuccess, TextCallback onFailed) {
    auto request = WebRequest::Get(std::move(url));
    co_await request->SendWebRequest();
    processRequestResult(*request, onSuccess, onFailed);  // may free the manager: nothing after it
}

Engine::Routine NetworkManager::httpPost(std::string url, FormFields data, TextCallback onSuccess, TextCallback onFailed) {
    auto request = WebRequest::Post(std::move(url), data);
    co_await request->SendWebRequest();
    processRequestResult(*request, onSuccess, onFailed);
}

void NetworkManager::processRequestResult(const WebRequest& request, const TextCallback& onSuccess,
                                          const TextCallback& onFailed) {
    // Copies: the callback may release the routine's state along with the manager.
    if (request.IsHttpError()) {
        auto cb = onFailed;
        cb("Http Error, code: " + request.Error());
    } else if (request.IsNetworkError()) {
        auto cb = onFailed;
        cb(request.Error());
    } else {
        auto cb = onSuccess;
        cb(request.Text());
    }
}

std::shared_ptr<Kelo::WebSocket> NetworkManager::WebSocket(std::string_view uri) {
    auto ws = Kelo::WebSocket::Create(uri);  // a malformed URI throws here
    if (!ws) {
        Debug::LogError("[NetworkManager] Alloc WebSocket failed");
        return nullptr;
    }
    _websocks.push_back(ws);
    return ws;
}

void NetworkManager::WebSocketClose(const std::shared_ptr<Kelo::WebSocket>& ws) {
    if (!ws) return;
    auto keep = ws;
    keep->Close();
    std::erase(_websocks, keep);
}

}  // namespace Kelo
