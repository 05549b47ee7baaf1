#pragma once
// A Lua error raised to the host: the message and the Lua traceback.
#include <stdexcept>
#include <string>

namespace Kelo {

class LuaError : public std::runtime_error {
public:
    LuaError(const std::string& message, std::string traceback)
        : std::runtime_error(message), _traceback(std::move(traceback)) {}
    const std::string& traceback() const { return _traceback; }

private:
    std::string _traceback;
};

}  // namespace Kelo
