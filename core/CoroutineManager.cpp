#include "core/CoroutineManager.h"

#include "core/ManagerSupport.h"
#include "core/RuntimeRef.h"

namespace Kelo {

void CoroutineManager::Init(Engine::GameObject& parent) { AttachManager(*this, "CoroutineManager", parent); }

void CoroutineManager::Free() {
    DetachManager(*this, "CoroutineManager");
    _luaScheduleAction.reset();
}

void CoroutineManager::SetLuaSchedule(std::string_view tbl, std::string_view name) {
    if (auto* lua = RuntimeRef::LuaManager()) lua->GetFunction(tbl, name, _luaScheduleAction);
}

void CoroutineManager::UnSetLuaSchedule() { _luaScheduleAction.reset(); }

void CoroutineManager::Update() {
    // Errors leave this frame's call and are not caught here; the player loop reports them and the
    // function runs again next frame.
    if (auto action = _luaScheduleAction) action->Call({});
}

}  // namespace Kelo
