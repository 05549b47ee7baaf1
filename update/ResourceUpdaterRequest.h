#pragma once
// One GET of a small text (login information, a version list) whose body is bounded: an answer
// longer than the bound is cut off and fails, and only a 2xx answer is a success.
#include <cstddef>
#include <memory>
#include <string>

#include "platform/engine/Routine.h"

namespace Engine {
class WebRequest;
}

namespace Kelo {

class BoundedText {
public:
    BoundedText() = default;
    ~BoundedText();
    BoundedText(const BoundedText&) = delete;
    BoundedText& operator=(const BoundedText&) = delete;

    // Sends a fresh request (replacing an earlier one) and finishes when it has ended.
    Engine::Routine Fetch(std::string url, int timeoutSeconds, size_t maxBytes);

    bool Failed() const { return !_error.empty(); }
    // What failed and with which address; empty on success.
    const std::string& Error() const { return _error; }
    const std::string& Text() const { return _body->text; }
    const std::shared_ptr<Engine::WebRequest>& Request() const { return _request; }

private:
    struct Body {
        std::string text;
        size_t maxBytes = 0;
        bool tooLong = false;
    };
    std::shared_ptr<Engine::WebRequest> _request;
    std::shared_ptr<Body> _body = std::make_shared<Body>();
    std::string _error;
};

// The failure of an ended transfer: the network or HTTP error, or a status outside 2xx (a
// redirect that was not followed, an empty answer); empty on success.
std::string TransferFailure(const Engine::WebRequest& request);
// Only the status part of that: an answer outside 2xx, whatever its body did.
std::string StatusFailure(const Engine::WebRequest& request);

}  // namespace Kelo
