#pragma once
// A Lua error raised to the host: the message and the Lua traceback.
#include <string>

#include "platform/engine/Debug.h"

namespace Kelo {

class LuaError : public Engine::TracedError {
public:
    LuaError(const std::string& message, std::string traceback) : Engine::TracedError(message, std::move(traceback)) {}
    const std::string& traceback() const { return StackTrace(); }
};

}  // namespace Kelo
