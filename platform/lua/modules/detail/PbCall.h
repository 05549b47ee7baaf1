#pragma once
// What the functions of the "pb" module share: the current state, the guard that turns a C++
// failure into a Lua error once the C++ frames are gone, and argument readers.
#include <lua.hpp>

#include <google/protobuf/descriptor.h>

#include <exception>
#include <string>

#include "platform/lua/detail/StateData.h"
#include "platform/lua/modules/detail/PbCodec.h"
#include "platform/lua/modules/detail/PbState.h"

namespace Engine::Lua::detail {

// Pushes the current state (made when there is none) and its Lua-side table; the state stays
// pinned on the stack for the call, whatever the call's hooks do to pb.state.
PbContext CurrentPb(lua_State* L);
// pb.state([s | nil])
int SwapPbState(lua_State* L);
// Throws while an encode or decode runs a hook: the types must not be rebuilt under it.
void NotBusy(const PbState& st);
const google::protobuf::Descriptor* NeedMessage(PbState& st, const char* name);
// Bytes of a string, pb.slice (its current view) or pb.buffer argument; nil or none reads as empty
// when `optional`. Raises a standard argument error otherwise.
void CheckData(lua_State* L, int idx, const char*& p, size_t& n, bool optional);
// Adds the type-information and hex functions to the module table at `module`.
void AddPbInfo(lua_State* L, int module);

// Runs `body` (which pushes its results and returns their count) and raises its failure as a Lua
// error once the C++ frames are gone.
template <class F> int PbGuard(lua_State* L, const char* fn, F&& body) {
    int r;
    try {
        r = body();
    } catch (const std::exception& e) {
        SetError(L, std::string(fn) + ": " + e.what());
        r = -1;
    }
    return r < 0 ? RaiseError(L) : r;
}


}  // namespace Engine::Lua::detail
