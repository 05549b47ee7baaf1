/*
 * Repeats a web request until it succeeds, runs out of attempts or stalls. Start does this as a
 * routine that yields each frame, RunBlocking on the calling thread; both hand each attempt that
 * ended by itself to Settle. Settle keeps a successful request in _doneReq or counts the failure
 * in _retryTimes. The getters read only _doneReq, so they belong after the run and before Dispose.
 */
#include "resources/RetryableRequest.h"

#include <chrono>
#include <utility>
#include <vector>

#include "platform/engine/Debug.h"
#include "platform/engine/Time.h"
#include "resources/Encryption.h"

namespace Kelo {

using Engine::Debug;
using Engine::Time;
using Engine::WebRequest;

namespace {

// An attempt nobody will read any more (time-out, stopped routine) must not keep downloading.
struct AbortUnlessDone {
    std::shared_ptr<WebRequest> request;
    // Runs on every way out of an attempt, including destruction of a suspended routine. A
    // finished request is left alone, since _doneReq may now hold it.
    ~AbortUnlessDone() {
        if (request && !request->IsDone()) request->Abort();
    }
};

}  // namespace

RetryableRequest::RetryableRequest(std::string url, int32_t retryTimes, float timeout, RequestFactory factory)
    : _url(std::move(url)), _timeout(timeout), _retryTimes(retryTimes), _factory(std::move(factory)) {}

RetryableRequest::~RetryableRequest() = default;

const RequestFactory& RetryableRequest::PlainFactory() {
    static const RequestFactory factory = [](const std::string& url) { return WebRequest::Get(url); };
    return factory;
}

const RequestFactory& RetryableRequest::AssetBundleFactory() {
    static const RequestFactory factory = [](const std::string& url) { return WebRequest::GetAssetBundle(url); };
    return factory;
}

std::shared_ptr<RetryableRequest> RetryableRequest::Get(std::string url, int32_t retryTimes, float timeout) {
    return std::make_shared<RetryableRequest>(std::move(url), retryTimes, timeout, PlainFactory());
}

std::shared_ptr<RetryableRequest> RetryableRequest::AssetBundle(std::string url, int32_t retryTimes, float timeout) {
    return std::make_shared<RetryableRequest>(std::move(url), retryTimes, timeout, AssetBundleFactory());
}

Engine::Routine RetryableRequest::Start() {
    // a caller that drops its handle mid-run must not leave the routine on a dead object
    auto keepAlive = weak_from_this().lock();
    // With no attempts to make, the run ends with isDone() false and no error recorded.
    if (_retryTimes <= 0) co_return;
    for (;;) {
        // Dispose clears the factory, so a run still going then stops before its next attempt.
        if (!_factory) co_return;
        AbortUnlessDone attempt{_factory(_url)};
        auto request = attempt.request;
        uint64_t mark = 0;
        // Each attempt gets a new idle clock, so time spent on a failed one does not count against
        // the next.
        double progressTime = Time::RealtimeSinceStartup();
        request->SendWebRequest();
        while (!request->IsDone()) {
            double now = Time::RealtimeSinceStartup();
            if (request->DownloadedBytes() != mark) {
                mark = request->DownloadedBytes();
                progressTime = now;
            }
            // Measures silence, not total time. With a time-out of 5 seconds and the last new
            // bytes at 12.0, the first check after 17.0 gives up, however long the download has
            // run.
            if (now - progressTime > _timeout) {
                error = "timeout";
                co_return;
            }
            co_await Engine::EndOfFrame{};
        }
        if (Settle(request) != Outcome::Retry) co_return;
    }
}

namespace {
double RealNow() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}
}  // namespace

void RetryableRequest::RunBlocking() {
    if (_retryTimes <= 0) return;
    for (;;) {
        if (!_factory) return;
        auto request = _factory(_url);
        uint64_t mark = 0;
        // Engine time stands still while the main thread blocks here, so the idle time-out is
        // measured on the real clock.
        double progressTime = RealNow();
        bool timedOut = false;
        // Called during the transfer with the byte count so far; returning false asks for it to
        // stop.
        request->SendBlocking([&](uint64_t downloaded) {
            double now = RealNow();
            if (downloaded != mark) {
                mark = downloaded;
                progressTime = now;
            }
            timedOut = now - progressTime > _timeout;
            return !timedOut;
        });
        // Must be tested before Settle, which would see the stopped transfer as an ordinary
        // attempt and might retry it.
        if (timedOut) {
            error = "timeout";
            return;
        }
        if (Settle(request) != Outcome::Retry) return;
    }
}

// Counts down on failure only. Starting from 3, the first two failures leave 2 and 1 and ask for a
// retry; the third leaves 0 and fails. Only that last error is logged and stored.
RetryableRequest::Outcome RetryableRequest::Settle(const std::shared_ptr<WebRequest>& request) {
    if (!request->IsHttpError() && !request->IsNetworkError()) {
        _doneReq = request;
        return Outcome::Succeeded;
    }
    --_retryTimes;
    if (_retryTimes > 0) return Outcome::Retry;
    Debug::LogError("[RetryableRequest] request url error : " + _url);
    Debug::LogError("[RetryableRequest] error : " + request->Error());
    error = request->Error();
    return Outcome::Failed;
}

std::optional<std::string> RetryableRequest::getText() const {
    if (!_doneReq) return std::nullopt;
    return _doneReq->Text();
}

// The span does not own the bytes: it must not be used after the request is disposed.
std::optional<std::span<const std::byte>> RetryableRequest::getBytes() const {
    if (!_doneReq) return std::nullopt;
    return _doneReq->Bytes();
}

Engine::Ref<Engine::AssetBundle> RetryableRequest::getAssetBundle(bool securityMode) {
    if (!_doneReq) return nullptr;
    std::vector<std::byte> bytes;
    if (securityMode) {
        // deciphered on a copy, so getBytes() keeps answering what was downloaded
        auto downloaded = _doneReq->Bytes();
        bytes.assign(downloaded.begin(), downloaded.end());
        Encryption::Decrypt(bytes);
    } else {
        // A request made by Get ends here with null; its bytes can be opened only with
        // securityMode.
        if (_doneReq->GetKind() != WebRequest::Kind::AssetBundle) return nullptr;
        if (_bundle) return _bundle;
        // Takes the bytes out of the request, which is why the opened bundle is kept in _bundle
        // for later calls.
        bytes = _doneReq->TakeBytes();
    }
    auto opened = Engine::AssetBundle::LoadFromMemory(std::move(bytes), _url);
    if (!opened) {
        Debug::LogError(opened.Error());
        return nullptr;
    }
    // An enciphered bundle is not kept, so each such call deciphers and opens again.
    if (!securityMode) _bundle = *opened;
    return *opened;
}

void RetryableRequest::Dispose() {
    if (_doneReq) {
        _doneReq->Dispose();
        _doneReq.reset();
    }
    // With no factory, a later Start or RunBlocking makes no attempt.
    _factory = nullptr;
}

}  // namespace Kelo
