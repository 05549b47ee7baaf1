#pragma once
// The script API of the host: the engine kinds scripts use (namespace "Engine"), the host's
// managers (namespace "Kelo"), the math value types and the start-up chunk (the `Types`
// catalogue). Vectors and quaternions are Lua tables with operators (see LuaMath.h).
#include <string>

struct lua_State;

namespace Engine::Lua {
class LuaEnv;
}

namespace Kelo {

// Adds the host's binders to the bridge once per process, so every interpreter created from
// then on carries the script API.
void RegisterHostBindings();
// Once per interpreter: the host's bindings when it was created before they were registered,
// then the start-up chunk.
void PrepareInterpreter(Engine::Lua::LuaEnv& env);

// The bound API as text (the bridge's listing plus the math value types) and as EmmyLua
// annotation stubs for editors.
std::string DescribeScriptApi(lua_State* L);
std::string EmmyLuaStubs(lua_State* L);

namespace detail {
// The binders, in the order they run.
void BindMath(lua_State* L);
void BindEngine(lua_State* L);
void BindManagers(lua_State* L);
void BindPool(lua_State* L);
void BindUpdate(lua_State* L);
void BindNet(lua_State* L);
void BindUI(lua_State* L);
void BindWidgets(lua_State* L);
void BindUIControls(lua_State* L);
void BindMiscWidgets(lua_State* L);
void BindLocale(lua_State* L);
void BindSdk(lua_State* L);
void BindLog(lua_State* L);
void BindTween(lua_State* L);
void BindMotion(lua_State* L);
void BindRender(lua_State* L);
void RunStartupChunk(lua_State* L);
}  // namespace detail

}  // namespace Kelo
