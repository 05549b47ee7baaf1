/*
 * Compares the Lua stack top at scope exit with the one taken at entry, allowing for announced
 * results, and passes a mismatch to a process-wide reporter in debug builds.
 */
#include "platform/lua/detail/StackCheck.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>

namespace Engine::Lua::detail {
namespace {
std::atomic<StackBreachReporter> gReporter{nullptr};

[[maybe_unused]] void Report(const std::string& message) {
    if (StackBreachReporter r = gReporter.load()) {
        r(message);
        return;
    }
    std::fprintf(stderr, "%s\n", message.c_str());
    std::abort();
}
}  // namespace

StackBreachReporter SetStackBreachReporter(StackBreachReporter reporter) { return gReporter.exchange(reporter); }

StackCheck::~StackCheck() {
    // Measured against the count saved at entry, so a check made while another exception is
    // already unwinding still runs.
    if (std::uncaught_exceptions() > _unwinding) {
        lua_settop(_L, _top);
        return;
    }
    if (_leavesResults && _results < 0) return;
    // Entry top 2 with one reported result expects 3; a host call keeps _results at 0.
    const int expected = _top + _results;
    const int found = lua_gettop(_L);
    if (found == expected) return;
#ifndef NDEBUG
    Report(std::string("Lua stack unbalanced after ") + _where + ": expected top " + std::to_string(expected) +
           ", found " + std::to_string(found));
#endif
    if (!_leavesResults) lua_settop(_L, _top);
}

}  // namespace Engine::Lua::detail
