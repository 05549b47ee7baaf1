/*
 * Dispatches calls from Lua to bound host callables and words the errors when a call fails.
 * Dispatch reads the overload set from its closure's upvalue and lets Run choose an item, which
 * checks and converts the arguments itself. A negative result means SetError already has the
 * message, and Dispatch then raises it. Callback handles serve the other direction: they keep Lua
 * values in the registry for C++, with one shared handle per value.
 */
#include "platform/lua/binding/Callable.h"

namespace Engine::Lua::detail {
namespace {
const char* Verb(CallKind k) {
    switch (k) {
        case CallKind::Read: return "read";
        case CallKind::Write: return "write";
        default: return "call";
    }
}

std::string ArgumentKinds(lua_State* L, int first, int nargs) {
    std::string out;
    for (int i = 0; i < nargs; ++i) {
        if (i) out += ", ";
        out += DescribeValue(L, first + i);
    }
    return out;
}
}  // namespace

int SelfMatchSlow(lua_State* L, int idx, const ClassInfo* cls) {
    Box* b = ToBox(L, idx);
    if (!b) return kNoMatch;
    int m = MatchClass(*b, cls);
    if (!m) return kNoMatch;
    return b->Alive() ? m : kDestroyed;
}

void ReportBadArg(lua_State* L, const Callable& c, int param, int stackIdx, int score, const std::string& expected) {
    std::string got = DescribeValue(L, stackIdx);
    std::string msg;
    if (c.method && param == 0) {
        if (score == kDestroyed) msg = std::string("attempt to ") + Verb(c.kind) + " " + c.name + " on a destroyed object";
        else msg = "calling '" + c.name + "' on bad self (" + expected + " expected, got " + got + ")";
    } else {
        std::string detail = expected + " expected, got " + got;
        if (expected == "integer" && lua_type(L, stackIdx) == LUA_TNUMBER) detail = "number has no integer representation";
        // A method's self is param 0, so its first real argument is param 1 and prints as #1; a
        // plain function's param 0 prints as #1 too.
        if (c.kind == CallKind::Write) msg = "bad value for '" + c.name + "' (" + detail + ")";
        else msg = "bad argument #" + std::to_string(c.method ? param : param + 1) + " to '" + c.name + "' (" + detail + ")";
    }
    SetError(L, msg);
}

void ReportException(lua_State* L, const Callable& c, const char* what) {
    SetError(L, c.name + ": " + (what ? what : "error"));
}

void ThrowBadResult(lua_State* L, int idx, int top, const std::string& expected) {
    LuaException e("cannot convert the result to " + expected + " (got " + DescribeValue(L, idx) + ")", "");
    lua_settop(L, top);
    throw e;
}

void ThrowCallError(lua_State* L, int status, int top) {
    LuaException e = TakeError(L, status);
    lua_settop(L, top);
    throw e;
}

int OverloadSet::Run(lua_State* L) const {
    int nargs = lua_gettop(L) - first + 1;
    if (nargs < 0) nargs = 0;
    // A lone overload skips scoring: Call names the exact bad argument, and it ignores surplus
    // ones, which Score would refuse.
    if (items.size() == 1) return items[0]->Call(L, first, nargs);
    const Callable* best = nullptr;
    int bestScore = -1;
    for (const auto& c : items) {
        int s = c->Score(L, first, nargs);
        // A refusal scores -1 and cannot beat the starting value; on equal scores the overload
        // earlier in items stays.
        if (s > bestScore) {
            best = c.get();
            bestScore = s;
        }
    }
    if (best) return best->Call(L, first, nargs);
    if (method) {
        if (Box* b = ToBox(L, first); b && !b->Alive()) {
            SetError(L, "attempt to call " + name + " on a destroyed object");
            return -1;
        }
    }
    SetError(L, "no overload of '" + name + "' takes (" + ArgumentKinds(L, first, nargs) + ")");
    return -1;
}

int Dispatch(lua_State* L) {
    const auto* set = static_cast<const OverloadSet*>(NativeAt(L, lua_upvalueindex(1)));
    int r = set->Run(L);
    return r < 0 ? RaiseError(L) : r;
}

OverloadSet* PushOverloads(lua_State* L, std::unique_ptr<OverloadSet> set) {
    OverloadSet* raw = set.get();
    PushNative(L, std::move(set));
    lua_pushcclosure(L, Dispatch, 1);
    return raw;
}

CallbackHandle::CallbackHandle(std::shared_ptr<EnvCell> c, int r, const void* k) : cell(std::move(c)), ref(r), key(k) {
    ++cell->liveCallbacks;
}

CallbackHandle::~CallbackHandle() {
    --cell->liveCallbacks;
    // With no L there is no registry to release from, so only the count is updated.
    if (!cell->L) return;
    luaL_unref(cell->L, LUA_REGISTRYINDEX, ref);
    auto it = cell->callbacks.find(key);
    // An entry that still locks belongs to a newer handle for the same key and must stay.
    if (it != cell->callbacks.end() && it->second.expired()) cell->callbacks.erase(it);
}

std::shared_ptr<CallbackHandle> AcquireCallback(lua_State* L, int idx) {
    StateData& sd = StateData::Of(L);
    // The registry reference keeps the value alive, so its address cannot be reused for another
    // value while a handle exists.
    const void* key = lua_topointer(L, idx);
    auto& slot = sd.cell->callbacks[key];
    if (auto h = slot.lock()) return h;
    lua_pushvalue(L, idx);
    int ref = luaL_ref(L, LUA_REGISTRYINDEX);
    auto h = std::make_shared<CallbackHandle>(sd.cell, ref, key);
    slot = h;
    return h;
}

}  // namespace Engine::Lua::detail
