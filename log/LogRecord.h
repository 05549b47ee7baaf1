#pragma once
// The upload record of one captured error line and its JSON form.
#include <cstdint>
#include <string>
#include <string_view>

namespace Kelo {

struct DeviceInfo {
    std::string model;  // machine model where the system tells it, else the machine's kind
    std::string os;     // system name, release and distribution
    std::string uuid;   // the engine's stable device identifier
};

struct LogRecord {
    std::string uid;
    std::string game;
    std::string version;
    int32_t serverId = 0;
    DeviceInfo deviceInfo;
    std::string logError;
    std::string stackTrace;
};

// Compact JSON, fields in the record's order. Whatever bytes the texts hold the result is valid
// JSON: invalid UTF-8 becomes U+FFFD and control characters are escaped.
std::string ToJson(const LogRecord& record);
// `text` as a JSON string literal (quotes included), with the same repairs.
std::string JsonString(std::string_view text);

// The desktop's facts: /etc/os-release and uname for the system, DMI or the device tree for the
// model.
DeviceInfo ReadDeviceInfo();

}  // namespace Kelo
