// The event flows of the Lua-bound component: which engine callback runs which bound function,
// in the old flow (stages at the end of the first frame) and the new one (stages at once).
#include "lua/LuaTarget.h"

#include "lua/LuaTargetInternal.h"

namespace Kelo {

using detail::Guarded;

// ---- the bound callbacks ----

void LuaTarget::Run(Slot slot) {
    Callback action = _bound[slot];  // a copy: the call may clear the bound set
    if (!action || _appQuitting) return;
    action->Call(LuaValues{_table});
    afterRun(action);
}

void LuaTarget::RunWithParam(Slot slot, const LuaAny& param) {
    Callback action = _bound[slot];
    if (!action || _appQuitting || !HasState(stateAwake)) return;
    action->Call(LuaValues{_table, param});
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

void LuaTarget::internalInit() {
    Run(kAwake);
    Run(kEnable);
    Run(kStart);
    SetState(stateAwake, true);
    SetState(stateStart, true);
    SetState(stateEnable, true);
}

Engine::Routine LuaTarget::InitAtEndOfFrame() {
    co_await Engine::EndOfFrame{};
    if (!HasState(stateAwake)) internalInit();
}

void LuaTarget::Awake() {
    LoadLua();
    Guarded([&] {
        if (UseNewEventFlow) {
            LoadController();
            SetState(stateAwake, true);
            SetState(stateStart, true);
            SetState(stateEnable, true);
            Run(kAwake);
        } else {
            CallTableFunction("AwakeCS");
            StartRoutine(InitAtEndOfFrame());
        }
    });
}

void LuaTarget::Start() {
    if (UseNewEventFlow) Run(kStart);
    else CallTableFunction("StartCS");
}

void LuaTarget::OnEnable() {
    Guarded([&] {
        if (UseNewEventFlow || HasState(stateAwake)) Run(kEnable);
    });
}

void LuaTarget::OnDisable() {
    Guarded([&] {
        if (!HasState(stateAwake)) internalInit();
        StopAllRoutines();
        Run(kDisable);
        SetState(stateEnable, false);
    });
}

void LuaTarget::Update() { Run(kUpdate); }

}  // namespace Kelo
