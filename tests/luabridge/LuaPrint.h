#pragma once
// Readable LuaValue in test failure messages.
#include <ostream>

#include "platform/lua/LuaValue.h"

namespace Engine::Lua {
inline void PrintTo(const LuaValue& v, std::ostream* os) { *os << v.Describe(); }
}  // namespace Engine::Lua
