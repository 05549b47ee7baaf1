#pragma once
// Holds the current login-information record for the host and the scripts.
#include <memory>
#include <string_view>

#include "core/IManager.h"
#include "core/SingletonMono.h"
#include "update/ServerBaseInfo.h"

namespace Kelo {

class ConfigManager final : public SingletonMono<ConfigManager>, public IManager {
public:
    static constexpr std::string_view kFullName = "Kelo.ConfigManager";
    void Init(Engine::GameObject& parent) override;
    void Free() override;

    // Reads a record from the service's JSON answer and installs it (see SetServerBaseInfo).
    // An answer that is not a JSON object is logged and leaves the current record; false then.
    bool UpdateServerInfo(std::string_view text);

    // None until the first record is installed.
    const std::shared_ptr<ServerBaseInfo>& GetServerBaseInfo() const { return _serverBaseInfo; }
    // Installs `info` after copying the previous record's isInWhiteList into it (false when
    // there was none), so only the host ever whitelists a device.
    void SetServerBaseInfo(std::shared_ptr<ServerBaseInfo> info);

private:
    std::shared_ptr<ServerBaseInfo> _serverBaseInfo;
};

}  // namespace Kelo
