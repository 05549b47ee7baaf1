#pragma once
// The login-information record the login-information service answers with (JSON whose keys are
// the field names). Absent keys leave empty texts and zeros; a value of the wrong kind is left
// at its default too, and unknown keys are ignored.
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/engine/Result.h"

namespace Kelo {

struct ServerStatInfo {
    int32_t open = 0;
    int32_t appId = 0;
    std::string jsUrl;
    std::string baseUrl;
};

struct ServerBaseInfo {
    uint64_t lineSwitch = 0;
    std::string loginUrl;
    std::string resUrl;  // base address of the content server
    std::string apkUrl;
    std::string iosUrl;
    std::string apkBaseVersion;
    std::string iosBaseVersion;
    std::string apkResVersion;
    std::string iosResVersion;
    std::string apkResForceUpdate;
    std::string iosResForceUpdate;
    int32_t isJump = 0;
    std::string url;
    std::string pf;
    std::string gv;
    int32_t frontWhite = 0;
    ServerStatInfo statInfo;
    bool isInWhiteList = false;  // kept by ConfigManager; the service's value never sticks

    const std::string& BaseVersion() const { return apkBaseVersion; }
    const std::string& ResVersion() const { return apkResVersion; }
    const std::string& ForceResVersion() const { return apkResForceUpdate; }
    // resUrl + "/" (unless it ends in one) + target name + "/".
    std::string ResCdnUrl() const;
    // ResCdnUrl + "version_" + apkResVersion + ".txt".
    std::string VersionUrl() const;
    // Eleven "name : value" lines for the log.
    std::string ToString() const;

    // A failure only when `json` is not a JSON object; the text says where it broke.
    static Engine::Result<ServerBaseInfo> FromJson(std::string_view json);
};

}  // namespace Kelo
