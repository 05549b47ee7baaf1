/*
 * Holds Lua values for the host by storing them in the Lua registry, and carries calls in both
 * directions. References to one slot share a RefHandle, whose destructor frees the slot. The
 * handle also keeps the interpreter's cell, through which a reference notices that the state has
 * closed and turns inert. LuaFunction::Call goes from host to Lua under a traceback handler;
 * WrapHostFunction goes the other way, turning C++ exceptions into Lua errors.
 */
#include "platform/lua/LuaRef.h"

#include <stdexcept>
#include <string>

#include "platform/lua/LuaError.h"
#include "platform/lua/LuaTable.h"
#include "platform/lua/LuaValue.h"

namespace Engine::Lua {

namespace detail {
RefHandle::~RefHandle() {
    // Once the state is closed its registry is gone too, so there is no slot to give back;
    // LUA_NOREF and LUA_REFNIL never stood for one.
    if (cell->L && ref != LUA_NOREF && ref != LUA_REFNIL) luaL_unref(cell->L, LUA_REGISTRYINDEX, ref);
}
}  // namespace detail

LuaRef LuaRef::FromStack(lua_State* L, int idx) {
    // LUA_TNONE is -1 and LUA_TNIL is 0, so this catches both an unused index and nil, and yields
    // an empty reference.
    if (lua_type(L, idx) <= LUA_TNIL) return LuaRef();
    auto& sd = detail::StateData::Of(L);
    // luaL_ref pops what it stores, so it is given a copy and the caller's stack stays as it was.
    lua_pushvalue(L, idx);
    int ref = luaL_ref(L, LUA_REGISTRYINDEX);
    return LuaRef(std::make_shared<detail::RefHandle>(sd.cell, ref));
}

LuaTypes LuaRef::Type() const {
    lua_State* L = State();
    if (!L) return LuaTypes::None;
    int t = lua_rawgeti(L, LUA_REGISTRYINDEX, _h->ref);
    lua_pop(L, 1);
    // The cast needs LuaTypes to use Lua's own type numbers.
    return static_cast<LuaTypes>(t);
}

// Pushes exactly one value in either case, nil on failure, so callers that count pushed arguments
// stay correct.
bool LuaRef::Push(lua_State* L) const {
    // A reference only makes sense inside the interpreter that made it.
    if (!Valid() || detail::StateData::Of(L).cell != _h->cell) {
        lua_pushnil(L);
        return false;
    }
    lua_rawgeti(L, LUA_REGISTRYINDEX, _h->ref);
    return true;
}

bool LuaRef::operator==(const LuaRef& other) const {
    if (_h == other._h) return true;
    lua_State* L = State();
    if (!L || !other.Valid() || other._h->cell != _h->cell) return false;
    lua_rawgeti(L, LUA_REGISTRYINDEX, _h->ref);
    lua_rawgeti(L, LUA_REGISTRYINDEX, other._h->ref);
    // Two handles may have been made separately for one value, so the values themselves are
    // compared, without calling an __eq metamethod.
    bool same = lua_rawequal(L, -1, -2) != 0;
    lua_pop(L, 2);
    return same;
}

LuaTable LuaTable::FromStack(lua_State* L, int idx) {
    // A value of another type gives an empty table reference, not an error.
    if (!lua_istable(L, idx)) return LuaTable();
    return LuaTable(LuaRef::FromStack(L, idx));
}

LuaTable LuaTable::New(lua_State* L) {
    lua_newtable(L);
    LuaTable t = FromStack(L, -1);
    lua_pop(L, 1);
    return t;
}

int64_t LuaTable::Length() const {
    lua_State* L = State();
    if (!L) return 0;
    lua_rawgeti(L, LUA_REGISTRYINDEX, _h->ref);
    // The raw length ignores a __len metamethod, so no script code runs here.
    auto n = static_cast<int64_t>(lua_rawlen(L, -1));
    lua_pop(L, 1);
    return n;
}

LuaFunction LuaFunction::FromStack(lua_State* L, int idx) {
    if (!lua_isfunction(L, idx)) return LuaFunction();
    return LuaFunction(LuaRef::FromStack(L, idx));
}

std::vector<LuaValue> LuaFunction::Call(std::span<const LuaValue> args) const {
    lua_State* L = State();
    // After the interpreter has closed, a call does nothing and returns no results.
    if (!L) return {};
    detail::Executing running(_h->cell);
#ifndef NDEBUG
    detail::StackCheck check(L, "LuaFunction::Call");
#endif
    // Every way out puts the stack back by itself, so release builds need no guard object.
    const int top = lua_gettop(L);
    // Covers the handler, the function and the arguments, with one slot to spare: two arguments
    // fill 4 of 5.
    const int room = static_cast<int>(args.size()) + 3;
    if (!lua_checkstack(L, room)) detail::CheckStack(L, room);
    lua_pushcfunction(L, detail::Traceback);
    const int handler = top + 1;
    lua_rawgeti(L, LUA_REGISTRYINDEX, _h->ref);
    try {
        for (const auto& a : args) a.Push(L);
    } catch (...) {
        lua_settop(L, top);
        throw;
    }
    int status = lua_pcall(L, static_cast<int>(args.size()), LUA_MULTRET, handler);
    if (status != LUA_OK) {
        // The error is taken off the stack before the stack is cut back, and thrown after.
        LuaException e = detail::TakeError(L, status);
        lua_settop(L, top);
        throw e;
    }
    std::vector<LuaValue> results;
    try {
        results.reserve(static_cast<size_t>(lua_gettop(L) - handler));
        // With top = 4 the handler is in slot 5 and the results start at 6, where the function
        // was. They must be read before the stack is reset.
        for (int i = handler + 1, end = lua_gettop(L); i <= end; ++i) results.push_back(LuaValue::FromStack(L, i));
    } catch (...) {
        lua_settop(L, top);
        throw;
    }
    lua_settop(L, top);
    return results;
}

std::vector<LuaValue> LuaFunction::Call(std::initializer_list<LuaValue> args) const {
    return Call(std::span<const LuaValue>(args.begin(), args.size()));
}

namespace {

constexpr const char* kHostFunctionMeta = "kelo.hostfunction";

struct HostFunctionBox {
    HostFunction fn;
};

int HostFunctionGc(lua_State* L) {
    // Lua frees the userdata's memory but knows nothing of C++ destructors, so the box is
    // destroyed by hand.
    static_cast<HostFunctionBox*>(lua_touserdata(L, 1))->~HostFunctionBox();
    return 0;
}

// Results pushed, or -1 with the error message pushed. Every C++ local is gone when it returns,
// so the caller may raise.
int RunHostFunction(lua_State* L) {
    try {
        auto* box = static_cast<HostFunctionBox*>(lua_touserdata(L, lua_upvalueindex(1)));
        std::vector<LuaValue> args;
        for (int i = 1, top = lua_gettop(L); i <= top; ++i) args.push_back(LuaValue::FromStack(L, i));
        std::vector<LuaValue> results = box->fn ? box->fn(args) : std::vector<LuaValue>{};
        if (!lua_checkstack(L, static_cast<int>(results.size()) + 1)) throw std::runtime_error("too many results");
        // The arguments are already copied into args, so the stack can be emptied to leave just
        // the results on it.
        lua_settop(L, 0);
        for (const auto& r : results) r.Push(L);
        return static_cast<int>(results.size());
    } catch (const LuaException& e) {
        std::string text = e.FullText();
        lua_pushlstring(L, text.data(), text.size());
    } catch (const std::exception& e) {
        lua_pushstring(L, e.what());
    } catch (...) {
        // Nothing of another kind may unwind through the interpreter's C frames either.
        lua_pushliteral(L, "a host function failed with an unknown exception");
    }
    return -1;
}

int CallHostFunction(lua_State* L) {
    int n = RunHostFunction(L);
    // lua_error may leave by a long jump, so it is called from this frame, which holds nothing but
    // an int.
    return n < 0 ? lua_error(L) : n;
}

}  // namespace

LuaFunction WrapHostFunction(lua_State* L, HostFunction fn) {
    if (!L) return LuaFunction();
    detail::StackCheck check(L, "WrapHostFunction");
    detail::CheckStack(L, 4);
    void* mem = lua_newuserdata(L, sizeof(HostFunctionBox));
    // The box is built before it gets its metatable, so __gc cannot run on raw memory.
    new (mem) HostFunctionBox{std::move(fn)};
    // True just the first time in each interpreter, when __gc has to be set; the metatable is
    // pushed either way.
    if (luaL_newmetatable(L, kHostFunctionMeta)) {
        lua_pushcfunction(L, HostFunctionGc);
        lua_setfield(L, -2, "__gc");
    }
    lua_setmetatable(L, -2);
    // The box becomes the closure's upvalue and so lives as long as the function does.
    lua_pushcclosure(L, CallHostFunction, 1);
    LuaFunction wrapped = LuaFunction::FromStack(L, -1);
    lua_pop(L, 1);
    return wrapped;
}

}  // namespace Engine::Lua
