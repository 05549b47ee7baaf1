#pragma once
// One web GET with a bounded number of attempts and an idle time-out, run as a routine: how
// enciphered bundles are read from a package that only web requests can reach.
//
//   auto request = RetryableRequest::Get(url, 3, 5.0f);
//   co_await request->Start();
//   if (request->isDone()) bundle = request->getAssetBundle(true);
//   request->Dispose();
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>

#include "platform/assets/AssetBundle.h"
#include "platform/engine/Object.h"
#include "platform/engine/Routine.h"
#include "platform/net/WebRequest.h"

namespace Kelo {

// Creates, but does not send, one web request for a URL.
using RequestFactory = std::function<std::shared_ptr<Engine::WebRequest>(const std::string& url)>;

class RetryableRequest final : public std::enable_shared_from_this<RetryableRequest> {
public:
    RetryableRequest(std::string url, int32_t retryTimes, float timeout, RequestFactory factory);
    ~RetryableRequest();
    RetryableRequest(const RetryableRequest&) = delete;
    RetryableRequest& operator=(const RetryableRequest&) = delete;

    // A plain GET whose body is kept as bytes and text.
    static std::shared_ptr<RetryableRequest> Get(std::string url, int32_t retryTimes, float timeout);
    // The engine's asset-bundle GET, for getAssetBundle(false).
    static std::shared_ptr<RetryableRequest> AssetBundle(std::string url, int32_t retryTimes, float timeout);

    // Attempts until one succeeds, none are left, or one goes more than `timeout` seconds of
    // real time without new bytes (then no further attempt is made). Must end before any result
    // is read.
    Engine::Routine Start();
    // The same attempts on the calling thread, blocking it until they end: for synchronous loads
    // only. The idle time-out reads real time while a transfer runs.
    void RunBlocking();

    bool isDone() const { return _doneReq != nullptr; }
    // Why the request failed: "timeout", or the error text of the last failed attempt; none while
    // no failure was recorded. Settable, as callers may clear or replace it.
    std::optional<std::string> error;

    // None when there is no finished request.
    std::optional<std::string> getText() const;
    std::optional<std::span<const std::byte>> getBytes() const;
    // Null when there is no finished request or the bytes do not open as a bundle. With
    // `securityMode` the downloaded bytes are deciphered and opened from memory; without it, the
    // bundle of an AssetBundle() request.
    Engine::Ref<Engine::AssetBundle> getAssetBundle(bool securityMode);

    // Disposes the finished request and clears the factory.
    void Dispose();

private:
    enum class Outcome { Succeeded, Retry, Failed };
    static const RequestFactory& PlainFactory();
    static const RequestFactory& AssetBundleFactory();
    // Steps 4 and 5 of an attempt that ended on its own.
    Outcome Settle(const std::shared_ptr<Engine::WebRequest>& request);

    std::string _url;
    float _timeout;
    int32_t _retryTimes;  // attempts left
    RequestFactory _factory;
    std::shared_ptr<Engine::WebRequest> _doneReq;  // the successful request; null until then and after Dispose
    Engine::Ref<Engine::AssetBundle> _bundle;       // opened by getAssetBundle(false), handed out again
};

}  // namespace Kelo
