#pragma once
// The "pb" Lua module over Google protobuf descriptors and dynamic messages.
struct lua_State;

namespace Engine::Lua {
// Opener for package.preload / LuaEnv::RegisterModule("pb", OpenPb).
int OpenPb(lua_State* L);
}  // namespace Engine::Lua
