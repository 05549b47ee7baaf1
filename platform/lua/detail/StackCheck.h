#pragma once
// The stack-balance check at the bridge's entry points. A host call into Lua must leave the stack
// as it found it; a bound C function must leave exactly its arguments plus the results it
// reports. Debug builds report a breach (and abort) instead of hiding it; release builds put a
// host call's stack back. When an exception leaves the scope the top is restored, so a throw
// from host code always leaves Lua balanced.
#include <lua.hpp>

#include <exception>
#include <string>

namespace Engine::Lua::detail {

class StackCheck {
public:
    // A host call: balanced means the top is back where it was.
    StackCheck(lua_State* L, const char* where)
        : _L(L), _where(where), _top(lua_gettop(L)), _unwinding(std::uncaught_exceptions()) {}
    ~StackCheck();
    StackCheck(const StackCheck&) = delete;
    StackCheck& operator=(const StackCheck&) = delete;

    int Top() const { return _top; }
    // A bound C function: `n` results sit above the entry top (n < 0: a failure is being
    // raised, nothing to check). Returns n.
    int Results(int n) {
        _results = n;
        _leavesResults = true;
        return n;
    }

private:
    lua_State* _L;
    const char* _where;
    int _top;
    int _unwinding;
    int _results = 0;
    bool _leavesResults = false;
};

// Debug builds: what a breach does. The default prints the breach and aborts; a test may record
// it instead. Returns the previous reporter (null: the default).
using StackBreachReporter = void (*)(const std::string& message);
StackBreachReporter SetStackBreachReporter(StackBreachReporter reporter);

}  // namespace Engine::Lua::detail
