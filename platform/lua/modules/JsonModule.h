#pragma once
// The "rapidjson" Lua module: encode, decode, load, dump, null, object, array, isobject, isarray.
struct lua_State;

namespace Engine::Lua {
// Opener for package.preload / LuaEnv::RegisterModule("rapidjson", OpenRapidJson).
int OpenRapidJson(lua_State* L);
}  // namespace Engine::Lua
