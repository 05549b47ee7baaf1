// The event flows of the Lua-bound component: which engine callback runs which bound function,
// in the old flow (stages at the end of the first frame) and the new one (stages at once).
#include "lua/LuaTarget.h"

#include "lua/LuaTargetInternal.h"

namespace Kelo {

// ---- the bound callbacks ----

bool LuaTarget::Run(Slot slot) {
    Callback action = _bound[slot];  // a copy: the call may clear the bound set
    if (!action || _appQuitting) return true;
    if (!CallOut([&] { action->Call(LuaValues{detail::ArgOf(_table)}); })) return false;
    afterRun(action);
    return true;
}

void LuaTarget::RunWithParam(Slot slot, const LuaValue& param) {
    Callback action = _bound[slot];
    if (!action || _appQuitting || !HasState(stateAwake)) return;
    CallOut([&] { action->Call(LuaValues{detail::ArgOf(_table), param}); });
}

void LuaTarget::afterRun(const Callback& action) {
    if (action == _bound[kAwake]) SetState(stateAwake, true);
    if (action == _bound[kStart]) SetState(stateStart, true);
    if (action == _bound[kEnable]) SetState(stateEnable, true);
}

void LuaTarget::SetState(int bit, bool on) {
    if (on) _state = static_cast<uint8_t>(_state | (1u << bit));
    else _state = static_cast<uint8_t>(_state & ~(1u << bit));
}

// ---- event flows ----

bool LuaTarget::internalInit() {
    Engine::Ref<LuaTarget> self(this);
    // A disable from inside these calls (a destroy included) must not start them a second time.
    _initRunning = true;
    bool alive = false;
    try {
        alive = Run(kAwake) && Run(kEnable) && Run(kStart);
    } catch (...) {
        if (self) _initRunning = false;
        throw;
    }
    if (!alive) return false;
    _initRunning = false;
    SetState(stateAwake, true);
    SetState(stateStart, true);
    SetState(stateEnable, true);
    return true;
}

Engine::Routine LuaTarget::InitAtEndOfFrame() {
    co_await Engine::EndOfFrame{};
    if (!HasState(stateAwake)) internalInit();
}

// What the callbacks below throw (a Lua error of a called function) the engine logs.

void LuaTarget::Awake() {
    if (!LoadLua()) return;
    if (UseNewEventFlow) {
        if (!LoadController()) return;
        SetState(stateAwake, true);
        SetState(stateStart, true);
        SetState(stateEnable, true);
        Run(kAwake);
    } else {
        if (!CallTableFunction("AwakeCS")) return;
        StartRoutine(InitAtEndOfFrame());
    }
}

void LuaTarget::Start() {
    if (UseNewEventFlow) Run(kStart);
    else CallTableFunction("StartCS");
}

void LuaTarget::OnEnable() {
    if (UseNewEventFlow || HasState(stateAwake)) Run(kEnable);
}

void LuaTarget::OnDisable() {
    if (!HasState(stateAwake) && !_initRunning && !internalInit()) return;
    StopAllRoutines();
    if (!Run(kDisable)) return;
    SetState(stateEnable, false);
}

void LuaTarget::Update() { Run(kUpdate); }

}  // namespace Kelo
