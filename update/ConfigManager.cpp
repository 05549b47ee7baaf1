/*
 * Parses server records and keeps the current one; a record that fails to parse never reaches the
 * setter, so the old one stays in force.
 */
#include "update/ConfigManager.h"

#include "core/ManagerSupport.h"
#include "platform/engine/Debug.h"

namespace Kelo {

void ConfigManager::Init(Engine::GameObject& parent) { AttachManager(*this, "ConfigManager", parent); }

void ConfigManager::Free() { DetachManager(*this, "ConfigManager"); }

bool ConfigManager::UpdateServerInfo(std::string_view text) {
    auto info = ServerBaseInfo::FromJson(text);
    if (!info) {
        Engine::Debug::LogError("[ConfigManager] UpdateServerInfo failed : " + info.Error());
        return false;
    }
    Instance().SetServerBaseInfo(std::make_shared<ServerBaseInfo>(std::move(info).Value()));
    return true;
}

void ConfigManager::SetServerBaseInfo(std::shared_ptr<ServerBaseInfo> info) {
    // Has to run before the move below, while the old record is still held. A null `info` skips it
    // and empties the slot.
    if (info) info->isInWhiteList = _serverBaseInfo ? _serverBaseInfo->isInWhiteList : false;
    _serverBaseInfo = std::move(info);
}

}  // namespace Kelo
