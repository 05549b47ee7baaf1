#pragma once
// The stack-balance check for host code that enters Lua through the C API (a binder, a value
// conversion): debug builds report a breach instead of hiding it. See detail/StackCheck.h.
#include "platform/lua/detail/StackCheck.h"

namespace Engine::Lua {
using detail::StackCheck;
}  // namespace Engine::Lua
