#pragma once
// What the LuaTarget sources share and nothing else includes.
#include <exception>
#include <memory>
#include <string>

#include "core/ILuaEnv.h"
#include "core/LuaError.h"
#include "platform/engine/Debug.h"

namespace Kelo::detail {

inline std::string TraceOf(const std::exception& e) {
    if (auto* le = dynamic_cast<const LuaError*>(&e)) return le->traceback();
    return {};
}

inline void LogLoadError(const std::exception& e) {
    Engine::Debug::LogError("Exception : " + std::string(e.what()) + "\n" + TraceOf(e));
}

// The engine does not catch what Awake, OnEnable, OnDisable and OnDestroy throw; a Lua error
// there is logged as the engine logs a failing callback, and the rest of that handler is skipped.
template <class F>
void Guarded(F&& f) {
    try {
        f();
    } catch (const std::exception& e) {
        Engine::Debug::LogException(e, TraceOf(e));
    }
}

inline std::shared_ptr<ILuaTable> AsTable(const LuaAny& v) {
    auto t = LuaAnyTo<std::shared_ptr<ILuaTable>>(v);
    return t ? *t : nullptr;
}

}  // namespace Kelo::detail
