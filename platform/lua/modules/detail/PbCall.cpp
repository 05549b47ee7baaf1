/*
 * Keeps the current pb state in the Lua registry and reads the arguments that the module's
 * functions share. CurrentPb leaves the state's userdata and its Lua table on the stack, making
 * both on first use. SwapPbState exchanges the registry entry without freeing the old state, which
 * is left to the collector and FreeState. NotBusy and NeedMessage report failure by throwing,
 * while CheckData raises a Lua error directly.
 */
#include "platform/lua/modules/detail/PbCall.h"

#include <stdexcept>
#include <string>

#include "platform/lua/modules/detail/PbBuffers.h"

namespace Engine::Lua::detail {
namespace gp = google::protobuf;

namespace {
// Its address is the registry key, so the value is never read and no string key can clash with it.
const char kCurrentKey = 0;
const char* const kStateMeta = "pb.State";

// ---- states ----

int FreeState(lua_State* L) {
    auto* p = static_cast<PbState**>(luaL_checkudata(L, 1, kStateMeta));
    // Clearing the slot afterwards lets a repeated call delete null, which does nothing.
    delete *p;
    *p = nullptr;
    return 0;
}

int StateName(lua_State* L) {
    lua_pushfstring(L, "pb.State: %p", lua_touserdata(L, 1));
    return 1;
}

void PushNewState(lua_State* L) {
    auto* slot = static_cast<PbState**>(lua_newuserdata(L, sizeof(PbState*)));
    *slot = nullptr;
    if (luaL_newmetatable(L, kStateMeta)) {
        lua_pushcfunction(L, FreeState);
        lua_setfield(L, -2, "__gc");
        lua_pushcfunction(L, StateName);
        lua_setfield(L, -2, "__tostring");
        lua_pushliteral(L, "pb.State");
        lua_setfield(L, -2, "__name");
    }
    lua_setmetatable(L, -2);
    lua_createtable(L, 0, 4);  // the state's Lua side: hooks, defaults
    for (const char* k : {"hooks", "enchooks", "defaults", "userdefaults"}) {
        lua_newtable(L);
        lua_setfield(L, -2, k);
    }
    lua_setuservalue(L, -2);
    // The userdata already has its __gc here, so the collector owns the state as soon as the slot
    // is filled. The catch keeps a C++ exception from passing through Lua's frames.
    try {
        *slot = new PbState();
    } catch (const std::exception&) {  // leaves an empty state, refused by CurrentPb
    }
}

}  // namespace

PbContext CurrentPb(lua_State* L) {
    if (lua_rawgetp(L, LUA_REGISTRYINDEX, &kCurrentKey) != LUA_TUSERDATA) {
        lua_pop(L, 1);
        PushNewState(L);
        lua_pushvalue(L, -1);
        lua_rawsetp(L, LUA_REGISTRYINDEX, &kCurrentKey);
    }
    PbState* st = *static_cast<PbState**>(lua_touserdata(L, -1));
    if (!st) luaL_error(L, "pb: the current state could not be made");  // only after a failed allocation
    lua_getuservalue(L, -1);
    return PbContext{L, *st, lua_gettop(L)};
}

void NotBusy(const PbState& st) {
    if (st.busy) throw std::logic_error("types cannot change while an encode or decode hook runs");
}

const gp::Descriptor* NeedMessage(PbState& st, const char* name) {
    if (const gp::Descriptor* d = st.FindMessage(name)) return d;
    throw std::invalid_argument(std::string("type '") + name + "' does not exist");
}

void CheckData(lua_State* L, int idx, const char*& p, size_t& n, bool optional) {
    if (lua_type(L, idx) == LUA_TSTRING) {
        p = lua_tolstring(L, idx, &n);
    } else if (detail::PbSlice* s = detail::TestSlice(L, idx)) {
        const auto& v = s->levels.back();
        // Reading starts at pos, not start: pos 2 and end 5 give the 3 bytes from base + 2.
        p = s->base + v.pos;
        n = v.end - v.pos;
    } else if (detail::PbBuffer* b = detail::TestBuffer(L, idx)) {
        p = b->data.data();
        n = b->data.size();
    } else if (optional && lua_isnoneornil(L, idx)) {
        p = "";
        n = 0;
    } else {
        luaL_argerror(L, idx, lua_pushfstring(L, "string expected, got %s", luaL_typename(L, idx)));
    }
}

// pb.state(): the current state. pb.state(s | nil): makes `s` current (nil: a fresh one is made on
// next use) and returns the state it replaces.
int SwapPbState(lua_State* L) {
    if (lua_gettop(L) == 0) {
        CurrentPb(L);
        lua_pop(L, 1);
        return 1;
    }
    if (!lua_isnil(L, 1)) luaL_checkudata(L, 1, kStateMeta);
    // The old entry is pushed before it is overwritten, so it ends up on top as the result.
    lua_rawgetp(L, LUA_REGISTRYINDEX, &kCurrentKey);
    lua_pushvalue(L, 1);
    lua_rawsetp(L, LUA_REGISTRYINDEX, &kCurrentKey);
    return 1;
}

}  // namespace Engine::Lua::detail
