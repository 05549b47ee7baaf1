#include "lua/LuaManager.h"

#include "core/ManagerSupport.h"

namespace Kelo {

void LuaManager::Init(Engine::GameObject& parent) { AttachManager(*this, "LuaManager", parent); }
void LuaManager::Free() { DetachManager(*this, "LuaManager"); }

LuaValues LuaManager::SimpleDoString(std::string_view, std::string_view) { return {}; }
LuaValues LuaManager::SimpleDoString(const std::vector<uint8_t>&, std::string_view) { return {}; }
LuaValues LuaManager::SimpleDoScript(std::string_view) { return {}; }
LuaValues LuaManager::LoadConfig(std::string_view) { return {}; }
void LuaManager::RunScriptMain() {}
std::vector<uint8_t> LuaManager::LoadScript(std::string_view, bool) { return {}; }
void LuaManager::RunScriptFree() {}
void LuaManager::RunScriptQuit() {}
void LuaManager::Tick() {}
bool LuaManager::GetFunction(std::string_view, std::string_view, std::shared_ptr<ILuaFunction>&) { return false; }
ClickAction LuaManager::GetClickAction() { return {}; }
TextStyleCallback LuaManager::TextStyleAction() { return {}; }
std::shared_ptr<ILuaEnv> LuaManager::SharedLuaEnv() { return nullptr; }
void LuaManager::OnFocus(bool) {}
void LuaManager::OnPause(bool) {}

}  // namespace Kelo
