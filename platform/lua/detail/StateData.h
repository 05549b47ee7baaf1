#pragma once
// Bridge data kept per interpreter, and the small protected helpers every host-side call uses.
#include <lua.hpp>

#include <memory>
#include <string>
#include <string_view>
#include <typeinfo>
#include <unordered_map>
#include <vector>

#include "platform/lua/LuaError.h"

namespace Engine::Lua {
struct EnumDesc;
namespace detail {

struct CallbackHandle;
struct ClassInfo;
struct ClassState;

// Shared by an interpreter and every reference made from it. `L` turns null when the interpreter
// closes, so references that outlive it become inert instead of touching freed memory.
struct EnvCell {
    lua_State* L = nullptr;  // main thread
    int liveCallbacks = 0;   // Lua functions the host holds as delegates
    // Lua function identity -> its handle, so two conversions of one function make equal delegates.
    std::unordered_map<const void*, std::weak_ptr<CallbackHandle>> callbacks;
    int running = 0;            // host calls into Lua now on the C stack
    bool closePending = false;  // closed while Lua ran: the outermost call closes it on return
};

// Held across every host call into Lua. A close asked for while one is held (a script destroying
// what owns the interpreter) waits until the outermost call has returned, so no Lua frame ever
// runs on a closed state; references keep working until then. The cell needs no owner here: the
// open state's own data holds it, and the state cannot close while this is held; the close it
// may start on the way out is the last thing that touches the cell.
class Executing {
public:
    explicit Executing(EnvCell* cell) noexcept : _cell(cell) {
        if (_cell) ++_cell->running;
    }
    explicit Executing(const std::shared_ptr<EnvCell>& cell) noexcept : Executing(cell.get()) {}
    explicit Executing(lua_State* L);
    ~Executing() {
        if (_cell && --_cell->running == 0 && _cell->closePending) [[unlikely]]
            ClosePending(*_cell);
    }
    Executing(const Executing&) = delete;
    Executing& operator=(const Executing&) = delete;

private:
    static void ClosePending(EnvCell& cell);
    EnvCell* _cell;
};
// Closes the main state `cell` names now, or at the end of the outermost call when Lua is running.
void CloseState(const std::shared_ptr<EnvCell>& cell);

// Anchored in the state's registry; freed by a finalizer when the state closes.
struct StateData {
    StateData();
    ~StateData();

    std::shared_ptr<EnvCell> cell;
    // Message of a failed bound call; raised once the call's C++ scope is gone.
    std::string error;
    bool allowBinaryChunks = false;

    std::unordered_map<const ClassInfo*, std::unique_ptr<ClassState>> classes;
    std::vector<const ClassInfo*> classOrder;  // in binding order, for listing
    std::unordered_map<std::string, const ClassInfo*> classByName;
    // dynamic type of an engine object -> the most derived bound class (null: none better)
    std::unordered_map<const std::type_info*, const ClassInfo*> dynamicTypes;
    std::vector<EnumDesc> enums;

    static StateData& Of(lua_State* L);
    ClassState* Find(const ClassInfo* info) const;
};

// Restores the stack top on scope exit, so an exception thrown by host code leaves Lua balanced.
class StackGuard {
public:
    explicit StackGuard(lua_State* L) : _L(L), _top(lua_gettop(L)) {}
    ~StackGuard() { lua_settop(_L, _top); }
    StackGuard(const StackGuard&) = delete;
    StackGuard& operator=(const StackGuard&) = delete;
    int Top() const { return _top; }

private:
    lua_State* _L;
    int _top;
};

// Message handler for every protected call the bridge makes: turns the error object into a
// message and keeps the traceback for TakeError.
int Traceback(lua_State* L);
// Pushes Traceback and returns its absolute index.
int PushTraceback(lua_State* L);
// Builds the exception for a failed pcall/load whose error value is on top (and pops it).
LuaException TakeError(lua_State* L, int status);
// Ensures room for `n` more slots or throws.
void CheckStack(lua_State* L, int n);

// Key on top -> value on top, for the table (or any value) at `t`. Runs metamethods under
// protection when the value has a metatable; throws LuaException when they fail.
void GetField(lua_State* L, int t);
// Key and value on top (popped), stored into `t`, protected like GetField.
void SetField(lua_State* L, int t);

// Records a bound call's failure; the C function then returns RaiseError(L).
void SetError(lua_State* L, std::string_view message);
// Raises the recorded failure as a Lua error with the caller's position. Never returns.
int RaiseError(lua_State* L);

// Anchors a C++ object in the state: a userdata owning it, destroyed with the state.
struct Native {
    virtual ~Native() = default;
};
void PushNative(lua_State* L, std::unique_ptr<Native> obj);
Native* ToNative(lua_State* L, int idx);

}  // namespace detail
}  // namespace Engine::Lua
