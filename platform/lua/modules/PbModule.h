#pragma once
// The "pb" Lua module (with pb.buffer, pb.slice, pb.conv, pb.io) over protobuf descriptor sets.
#include <cstddef>

struct lua_State;

namespace Engine::Lua {
// Opener for package.preload / LuaEnv::RegisterModule("pb", OpenPb).
int OpenPb(lua_State* L);
// Lowers the largest input pb.decode / pb.unpack accept in the current state (at most the 2 GiB - 1
// bytes of the wire format's message limit, which is also the default); returns the limit set.
size_t SetPbInputLimit(lua_State* L, size_t bytes);
}  // namespace Engine::Lua
