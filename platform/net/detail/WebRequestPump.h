#pragma once
// The one curl multi handle behind every WebRequest, polled by an EarlyUpdate frame hook that it
// registers on first use. curl_multi_perform never waits, so a frame costs only the ready I/O.
// Local-file GETs are read by the same tick, a bounded amount per frame, and the multi handle
// (with libcurl itself) is only made for the first transfer curl has to do. Main thread only.
#include <curl/curl.h>

#include <map>
#include <memory>
#include <vector>

#include "platform/engine/FrameHooks.h"

namespace Engine {
class WebRequest;
}

namespace Engine::detail {

class WebRequestPump {
public:
    static WebRequestPump& Instance();
    ~WebRequestPump();

    // Takes the prepared easy handle into the multi handle and keeps the request alive until
    // its completion has been raised.
    void Start(std::shared_ptr<WebRequest> request);
    // Takes an opened local-file GET; it is read on the following ticks.
    void StartFile(std::shared_ptr<WebRequest> request);
    // Takes the request's handle out of the multi handle (abort); the request stays held.
    void Stop(WebRequest& request);
    // Raises the request's completion on the next tick (outcome decided outside a transfer).
    void CompleteLater(std::shared_ptr<WebRequest> request);

    size_t ActiveCount() const { return _running.size() + _reading.size(); }
    // True inside curl_multi_perform, where curl forbids removing a handle.
    bool Performing() const { return _performing; }
    void Tick();

private:
    WebRequestPump();
    CURLM* Multi();

    CURLM* _multi = nullptr;
    FrameHooks::Id _hook = 0;
    bool _performing = false;
    std::map<CURL*, std::shared_ptr<WebRequest>> _running;
    std::vector<std::shared_ptr<WebRequest>> _reading;  // local-file GETs, in the order sent
    // Outcome known, completion due on the next tick; filled during a tick waits for the next.
    std::vector<std::shared_ptr<WebRequest>> _due;
};

}  // namespace Engine::detail
