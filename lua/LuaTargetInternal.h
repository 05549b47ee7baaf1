#pragma once
// What the LuaTarget sources share and nothing else includes.
#include <exception>
#include <memory>
#include <string>

#include "core/ILuaEnv.h"
#include "platform/engine/Debug.h"
#include "platform/lua/LuaError.h"

namespace Kelo::detail {

inline std::string TraceOf(const std::exception& e) {
    if (auto* le = dynamic_cast<const Engine::Lua::LuaException*>(&e)) return le->Traceback();
    return {};
}

inline void LogLoadError(const std::exception& e) {
    Engine::Debug::LogError("Exception : " + std::string(e.what()) + "\n" + TraceOf(e));
}

// The engine logs what a callback throws and skips the rest of it; a handler that must go on
// after a failing step (the release at destruction) logs the failure the same way and goes on.
template <class F>
void Guarded(F&& f) {
    try {
        f();
    } catch (const std::exception& e) {
        Engine::Debug::LogException(e, TraceOf(e));
    }
}

inline std::shared_ptr<ILuaTable> AsTable(const LuaValue& v) { return TableOf(v); }

// The table as an argument; nil when there is none.
inline LuaValue ArgOf(const std::shared_ptr<ILuaTable>& table) { return table ? table->Value() : LuaValue(); }

}  // namespace Kelo::detail
