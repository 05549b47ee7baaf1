/*
 * Drives WebRequest transfers and local-file reads from one tick per frame and raises their
 * completions. A request enters through Start or StartFile, is advanced by Tick, and its
 * completion is raised at the end of the tick in which it finishes. Requests given to Stop or
 * CompleteLater wait in _due for a later tick instead. The shared pointers in these lists keep a
 * request alive until its completion has been raised.
 */
#include "platform/net/detail/WebRequestPump.h"

#include <exception>
#include <stdexcept>
#include <utility>

#include "platform/engine/Debug.h"
#include "platform/net/WebRequest.h"
#include "platform/net/detail/Curl.h"

namespace Engine::detail {

WebRequestPump& WebRequestPump::Instance() {
    static WebRequestPump pump;
    return pump;
}

namespace {
// Local bytes handed over per request and tick: a large packaged file still shows progress and
// leaves the frame its time.
constexpr size_t kFileBytesPerTick = 4u << 20;
}  // namespace

WebRequestPump::WebRequestPump() { _hook = FrameHooks::Add(FrameStage::EarlyUpdate, [this] { Tick(); }); }

// The hook goes first so that no tick can run on a half-destroyed pump. The easy handles then
// leave the multi handle before the requests are released, and the multi handle is cleaned up
// last, the order curl asks for.
WebRequestPump::~WebRequestPump() {
    FrameHooks::Remove(_hook);
    if (_multi) {
        for (auto& [easy, request] : _running) Curl().multi_remove_handle(_multi, easy);
    }
    _running.clear();
    _reading.clear();
    _due.clear();
    if (_multi) Curl().multi_cleanup(_multi);
}

CURLM* WebRequestPump::Multi() {
    if (!_multi) {
        _multi = Curl().multi_init();
        if (!_multi) throw std::runtime_error("libcurl could not create its multi handle");
    }
    return _multi;
}

void WebRequestPump::Start(std::shared_ptr<WebRequest> request) {
    auto* easy = static_cast<CURL*>(request->_easy);
    // Adding comes before recording: a refused handle throws here, so _running only gains handles
    // that the multi handle has accepted.
    if (CURLMcode rc = Curl().multi_add_handle(Multi(), easy); rc != CURLM_OK)
        throw std::runtime_error(std::string("libcurl refused a transfer: ") + Curl().multi_strerror(rc));
    _running.emplace(easy, std::move(request));
}

void WebRequestPump::StartFile(std::shared_ptr<WebRequest> request) { _reading.push_back(std::move(request)); }

// A request found in neither list is left alone, so stopping one that has already ended does
// nothing. Otherwise the pointer moves to _due before its old entry is erased, which keeps the
// request alive throughout.
void WebRequestPump::Stop(WebRequest& request) {
    for (auto it = _reading.begin(); it != _reading.end(); ++it) {
        if (it->get() == &request) {
            _due.push_back(std::move(*it));
            _reading.erase(it);
            return;
        }
    }
    auto* easy = static_cast<CURL*>(request._easy);
    auto it = _running.find(easy);
    if (it == _running.end()) return;
    Curl().multi_remove_handle(_multi, easy);
    _due.push_back(std::move(it->second));
    _running.erase(it);
}

void WebRequestPump::CompleteLater(std::shared_ptr<WebRequest> request) {
    // A request already waiting is not added again, or its completion would be raised twice in one
    // tick.
    for (const auto& r : _due)
        if (r == request) return;
    _due.push_back(std::move(request));
}

void WebRequestPump::Tick() {
    // Requests that end during this tick (handlers send or abort others) wait for the next one.
    auto due = std::exchange(_due, {});
    std::vector<std::shared_ptr<WebRequest>> finished;
    if (!_running.empty()) {
        int stillRunning = 0;
        _performing = true;
        Curl().multi_perform(_multi, &stillRunning);
        _performing = false;
        // Results are copied out before any handle is removed, because curl's message memory does
        // not survive curl_multi_remove_handle.
        std::vector<std::pair<CURL*, CURLcode>> done;
        int left = 0;
        while (CURLMsg* msg = Curl().multi_info_read(_multi, &left))
            if (msg->msg == CURLMSG_DONE) done.emplace_back(msg->easy_handle, msg->data.result);
        for (auto [easy, code] : done) {
            auto it = _running.find(easy);
            if (it == _running.end()) continue;
            auto request = std::move(it->second);
            _running.erase(it);
            Curl().multi_remove_handle(_multi, easy);
            // Runs once the handle has left both the map and the multi handle.
            request->Finish(code);
            finished.push_back(std::move(request));
        }
        for (auto& [easy, request] : _running) request->UpdateProgress();
    }
    if (!_reading.empty()) {
        // a sink may send new requests; they are read from the next tick on
        auto reading = _reading;
        _performing = true;
        for (auto& request : reading) {
            bool done = true;
            try {
                done = request->ReadFileStep(kFileBytesPerTick);
            } catch (const std::exception& e) {
                // A throwing step ends only its own request: done is still true, so it leaves
                // _reading below and completes with the error set here.
                Debug::LogException(e);
                request->_networkError = true;
                request->_error = request->Describe(std::string("the body receiver failed: ") + e.what());
                request->_phase = WebRequest::Phase::Finished;
                request->CloseFile();
            }
            if (!done) continue;
            std::erase(_reading, request);
            finished.push_back(request);
        }
        _performing = false;
    }
    // Both lists are local, so handlers may start or stop requests without disturbing this loop.
    // Each call has its own try, so one throwing handler does not cost the others their
    // completion.
    for (auto* list : {&due, &finished}) {
        for (auto& request : *list) {
            try {
                request->RaiseCompleted();
            } catch (const std::exception& e) {
                Debug::LogException(e);
            }
        }
    }
}

}  // namespace Engine::detail
