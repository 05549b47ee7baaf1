/*
 * Ties C++ data to a Lua state and runs field access that may call metamethods under protection.
 * StateData::Of finds or creates the data in the registry, and its finalizer empties the shared
 * cell when the state closes. That cell counts running calls, which postpones a close. Traceback
 * and TakeError turn a failed protected call into a C++ exception; SetError and RaiseError carry a
 * failure the other way.
 */
#include "platform/lua/detail/StateData.h"

#include "platform/lua/binding/ClassState.h"
#include "platform/lua/binding/Listing.h"

namespace Engine::Lua {

const char* TypeName(LuaTypes t) {
    switch (t) {
        case LuaTypes::None: return "no value";
        case LuaTypes::Nil: return "nil";
        case LuaTypes::Boolean: return "boolean";
        case LuaTypes::LightUserdata: return "lightuserdata";
        case LuaTypes::Number: return "number";
        case LuaTypes::String: return "string";
        case LuaTypes::Table: return "table";
        case LuaTypes::Function: return "function";
        case LuaTypes::Userdata: return "userdata";
        case LuaTypes::Thread: return "thread";
    }
    return "?";
}

namespace detail {
namespace {
// Only the addresses matter: distinct objects give distinct registry keys although their values
// are equal.
const char kStateDataKey = 0;
const char kTracebackKey = 0;
const char kNativeMeta[] = "kelo.native";

int FreeStateData(lua_State* L) {
    auto** slot = static_cast<StateData**>(lua_touserdata(L, 1));
    if (slot && *slot) {
        (*slot)->cell->L = nullptr;
        delete *slot;
        *slot = nullptr;
    }
    return 0;
}

int FreeNative(lua_State* L) {
    auto* p = static_cast<std::unique_ptr<Native>*>(lua_touserdata(L, 1));
    // Lua owns the userdata's memory, so only the destructor runs here, deleting the object it
    // holds.
    if (p) p->~unique_ptr();
    return 0;
}

int ProtectedGet(lua_State* L) {
    lua_gettable(L, 1);
    return 1;
}

int ProtectedSet(lua_State* L) {
    lua_settable(L, 1);
    return 0;
}

}  // namespace

StateData::StateData() : cell(std::make_shared<EnvCell>()) {}
// Defined here because destroying the map's unique_ptrs needs ClassState complete, and the header
// only declares it.
StateData::~StateData() = default;

ClassState* StateData::Find(const ClassInfo* info) const {
    auto it = classes.find(info);
    return it == classes.end() ? nullptr : it->second.get();
}

Executing::Executing(lua_State* L) : Executing(StateData::Of(L).cell.get()) {}

namespace {
void CloseNow(EnvCell& cell) {
    // Copied first because lua_close needs the pointer after the cell has lost it; an already
    // closed cell gives null and nothing happens.
    lua_State* L = cell.L;
    cell.closePending = false;
    // References released from here on (finalizers included) must not touch the closing state.
    cell.L = nullptr;
    if (L) lua_close(L);
}
}  // namespace

void Executing::ClosePending(EnvCell& cell) { CloseNow(cell); }

void CloseState(const std::shared_ptr<EnvCell>& cell) {
    if (cell->running > 0) cell->closePending = true;
    else CloseNow(*cell);
}

StateData& StateData::Of(lua_State* L) {
    // Kept in the registry (one light-userdata lookup): a new state's extra space is not zeroed.
    if (lua_rawgetp(L, LUA_REGISTRYINDEX, &kStateDataKey) == LUA_TUSERDATA) {
        StateData* sd = *static_cast<StateData**>(lua_touserdata(L, -1));
        lua_pop(L, 1);
        return *sd;
    }
    lua_pop(L, 1);
    // L may be a coroutine that is collected before the state closes, so the cell records the main
    // thread.
    lua_rawgeti(L, LUA_REGISTRYINDEX, LUA_RIDX_MAINTHREAD);
    lua_State* main = lua_tothread(L, -1);
    lua_pop(L, 1);
    // The userdata's finalizer frees the data when the state closes.
    auto* sd = new StateData();
    sd->cell->L = main;
    auto** holder = static_cast<StateData**>(lua_newuserdata(L, sizeof(StateData*)));
    *holder = sd;
    lua_createtable(L, 0, 1);
    lua_pushcfunction(L, FreeStateData);
    // Must precede lua_setmetatable: Lua marks an object for finalization only if __gc is present
    // at that moment.
    lua_setfield(L, -2, "__gc");
    lua_setmetatable(L, -2);
    lua_rawsetp(L, LUA_REGISTRYINDEX, &kStateDataKey);
    return *sd;
}

int Traceback(lua_State* L) {
    if (lua_type(L, 1) != LUA_TSTRING && lua_type(L, 1) != LUA_TNUMBER) {
        // A __tostring result that is not a string stays below the fallback text; lua_replace
        // moves the top value to slot 1 and lua_settop drops the rest.
        if (!luaL_callmeta(L, 1, "__tostring") || lua_type(L, -1) != LUA_TSTRING)
            lua_pushfstring(L, "(error object is a %s value)", luaL_typename(L, 1));
        lua_replace(L, 1);
    }
    lua_settop(L, 1);
    luaL_traceback(L, L, nullptr, 1);
    lua_rawsetp(L, LUA_REGISTRYINDEX, &kTracebackKey);
    return 1;
}

int PushTraceback(lua_State* L) {
    lua_pushcfunction(L, Traceback);
    return lua_gettop(L);
}

LuaException TakeError(lua_State* L, int status) {
    std::string message;
    if (status == LUA_ERRMEM) {
        message = "not enough memory";
    } else if (const char* s = lua_tostring(L, -1)) {
        message = s;
    } else {
        message = std::string("(error object is a ") + luaL_typename(L, -1) + " value)";
    }
    lua_pop(L, 1);
    std::string traceback;
    if (lua_rawgetp(L, LUA_REGISTRYINDEX, &kTracebackKey) == LUA_TSTRING) traceback = lua_tostring(L, -1);
    lua_pop(L, 1);
    // Cleared so that a later failure whose handler never ran, such as running out of memory, does
    // not report this traceback.
    lua_pushnil(L);
    lua_rawsetp(L, LUA_REGISTRYINDEX, &kTracebackKey);
    return LuaException(std::move(message), std::move(traceback));
}

void CheckStack(lua_State* L, int n) {
    if (!lua_checkstack(L, n)) throw LuaException("Lua stack overflow", "");
}

void GetField(lua_State* L, int t) {
    t = lua_absindex(L, t);
    // A table without a metatable can run no script code, so raw access suffices. Everything else,
    // even indexing nil, goes through lua_pcall.
    if (!lua_getmetatable(L, t)) {
        if (lua_type(L, t) == LUA_TTABLE) {
            lua_rawget(L, t);
            return;
        }
    } else {
        lua_pop(L, 1);
    }
    Executing running(L);
    // With the key at 5, the handler is at 6 and the function at 7, where the result or error also
    // lands. Success moves the result to 5; failure cuts the top to 4.
    int key = lua_gettop(L);
    int handler = PushTraceback(L);
    lua_pushcfunction(L, ProtectedGet);
    lua_pushvalue(L, t);
    lua_pushvalue(L, key);
    int status = lua_pcall(L, 2, 1, handler);
    if (status != LUA_OK) {
        LuaException e = TakeError(L, status);
        lua_settop(L, key - 1);
        throw e;
    }
    lua_replace(L, key);
    lua_settop(L, key);
}

void SetField(lua_State* L, int t) {
    t = lua_absindex(L, t);
    if (!lua_getmetatable(L, t)) {
        if (lua_type(L, t) == LUA_TTABLE) {
            lua_rawset(L, t);
            return;
        }
    } else {
        lua_pop(L, 1);
    }
    Executing running(L);
    // With the value at 6 and its key at 5, both outcomes end with top 4, since the call returns
    // nothing and TakeError pops the error.
    int value = lua_gettop(L);
    int handler = PushTraceback(L);
    lua_pushcfunction(L, ProtectedSet);
    lua_pushvalue(L, t);
    lua_pushvalue(L, value - 1);
    lua_pushvalue(L, value);
    int status = lua_pcall(L, 3, 0, handler);
    if (status != LUA_OK) {
        LuaException e = TakeError(L, status);
        lua_settop(L, value - 2);
        throw e;
    }
    lua_settop(L, value - 2);
}

void SetError(lua_State* L, std::string_view message) { StateData::Of(L).error.assign(message); }

int RaiseError(lua_State* L) {
    StateData& sd = StateData::Of(L);
    // Level 1 is the caller of the bound function, so the message starts with the script's
    // position, or with nothing when none is known.
    luaL_where(L, 1);
    lua_pushlstring(L, sd.error.data(), sd.error.size());
    lua_concat(L, 2);
    return lua_error(L);
}

void PushNative(lua_State* L, std::unique_ptr<Native> obj) {
    void* mem = lua_newuserdata(L, sizeof(std::unique_ptr<Native>));
    new (mem) std::unique_ptr<Native>(std::move(obj));
    // True only on first creation in this state; later calls push the existing metatable, already
    // filled.
    if (luaL_newmetatable(L, kNativeMeta)) {
        lua_pushcfunction(L, FreeNative);
        lua_setfield(L, -2, "__gc");
        lua_pushboolean(L, 0);
        lua_setfield(L, -2, "__metatable");
    }
    lua_setmetatable(L, -2);
}

Native* ToNative(lua_State* L, int idx) {
    // The metatable is not examined, so a userdata at idx must come from PushNative; a value of
    // another type gives null.
    auto* p = static_cast<std::unique_ptr<Native>*>(lua_touserdata(L, idx));
    return p ? p->get() : nullptr;
}

}  // namespace detail
}  // namespace Engine::Lua
