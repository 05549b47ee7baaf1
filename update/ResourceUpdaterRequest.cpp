/*
 * Fetches one small text under a size limit and turns the ways it can fail into a single error
 * string. Fetch gives each request its own body buffer, waits for the end, then checks status,
 * length and transfer in that order.
 */
#include "update/ResourceUpdaterRequest.h"

#include "platform/net/WebRequest.h"

namespace Kelo {

BoundedText::~BoundedText() {
    // a routine stopped mid-transfer must not leave the request downloading for nobody
    if (_request && !_request->IsDone()) _request->Abort();
}

std::string StatusFailure(const Engine::WebRequest& request) {
    const long code = request.ResponseCode();
    // Code 0 means no HTTP status arrived, so the cause is left to TransferFailure.
    if (code == 0 || (code >= 200 && code < 300)) return {};
    if (request.IsHttpError()) return request.Error();
    return "HTTP status " + std::to_string(code) + " (" + request.Method() + " " + request.Url() + ")";
}

std::string TransferFailure(const Engine::WebRequest& request) {
    if (std::string status = StatusFailure(request); !status.empty()) return status;
    if (request.IsNetworkError() || request.IsHttpError()) return request.Error();
    return {};
}

Engine::Routine BoundedText::Fetch(std::string url, int timeoutSeconds, size_t maxBytes) {
    if (_request && !_request->IsDone()) _request->Abort();
    _body = std::make_shared<Body>();
    _body->maxBytes = maxBytes;
    _error.clear();
    _request = Engine::WebRequest::Get(url);
    _request->SetTimeout(timeoutSeconds);
    // The sink shares ownership of its buffer, so a late chunk never touches a destroyed or reused
    // object.
    _request->SetBodySink([body = _body](std::span<const std::byte> chunk) {
        if (body->text.size() + chunk.size() > body->maxBytes) {
            body->tooLong = true;
            return false;
        }
        body->text.append(reinterpret_cast<const char*>(chunk.data()), chunk.size());
        return true;
    });
    auto request = _request;
    co_await request->SendWebRequest();
    _error = StatusFailure(*request);
    // Checked before the transfer error, since refusing a chunk may itself end the transfer with a
    // less telling one.
    if (_error.empty() && _body->tooLong)
        _error = "the answer of " + url + " is longer than " + std::to_string(maxBytes) + " bytes";
    if (_error.empty()) _error = TransferFailure(*request);
}

}  // namespace Kelo
