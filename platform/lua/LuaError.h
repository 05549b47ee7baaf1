#pragma once
// Errors raised to the host by the Lua bridge.
#include <stdexcept>
#include <string>

#include "platform/engine/Debug.h"

namespace Engine::Lua {

// A chunk or a Lua function failed: the Lua message and the traceback taken where it was raised
// (empty for compile errors). Hosts log `message + "\n" + traceback`, see FullText().
class LuaException : public TracedError {
public:
    LuaException(std::string message, std::string traceback)
        : TracedError(message, traceback), _message(std::move(message)), _traceback(std::move(traceback)) {}

    const std::string& Message() const { return _message; }
    const std::string& Traceback() const { return _traceback; }
    std::string FullText() const { return _traceback.empty() ? _message : _message + "\n" + _traceback; }

private:
    std::string _message;
    std::string _traceback;
};

// The operation is not allowed in the interpreter's current state (disposed, or disposing while
// the host still holds Lua callbacks).
class LuaInvalidOperation : public std::logic_error {
public:
    using std::logic_error::logic_error;
};

}  // namespace Engine::Lua
