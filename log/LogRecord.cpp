/*
 * Builds the JSON text of a log record and gathers the device details that go into it. ToJson
 * writes the fields in a fixed order and passes each text through JsonString, which relies on
 * Utf8Length to tell valid characters from stray bytes. ReadDeviceInfo combines system files,
 * uname and the engine's device identifier, falling back from one source to the next.
 */
#include "log/LogRecord.h"

#include <sys/utsname.h>

#include <fstream>

#include "platform/engine/Application.h"

namespace Kelo {

namespace {
// Length of the well-formed UTF-8 sequence at `i`, or 0 when the bytes there are not one
// (overlong forms, surrogates and values past U+10FFFF included).
size_t Utf8Length(std::string_view s, size_t i) {
    const auto b = [&](size_t k) { return static_cast<unsigned char>(s[k]); };
    const unsigned char c = b(i);
    if (c < 0x80) return 1;
    size_t n;
    // The range allowed for the second byte; some first bytes narrow it. E0 80 80 fails because E0
    // needs at least A0, ED A0 80 because it would be a surrogate, and F4 90 80 80 because it lies
    // past U+10FFFF.
    unsigned char lo = 0x80, hi = 0xBF;
    if (c >= 0xC2 && c <= 0xDF) n = 2;
    else if (c >= 0xE0 && c <= 0xEF) {
        n = 3;
        if (c == 0xE0) lo = 0xA0;
        if (c == 0xED) hi = 0x9F;
    } else if (c >= 0xF0 && c <= 0xF4) {
        n = 4;
        if (c == 0xF0) lo = 0x90;
        if (c == 0xF4) hi = 0x8F;
    } else return 0;
    // Has to precede the reads below, which would otherwise run past the end on a character cut
    // short.
    if (i + n > s.size()) return 0;
    if (b(i + 1) < lo || b(i + 1) > hi) return 0;
    for (size_t k = 2; k < n; ++k)
        if (b(i + k) < 0x80 || b(i + k) > 0xBF) return 0;
    return n;
}

// A file that cannot be opened gives an empty text, which ReadDeviceInfo takes as the sign to try
// its next source. Trailing zero bytes are removed because device-tree strings end in one.
std::string FirstLine(const std::string& path) {
    std::ifstream in(path);
    std::string line;
    std::getline(in, line);
    while (!line.empty() && (line.back() == ' ' || line.back() == '\r' || line.back() == '\0')) line.pop_back();
    return line;
}

std::string OsRelease() {
    std::ifstream in("/etc/os-release");
    std::string line;
    while (std::getline(in, line)) {
        if (!line.starts_with("PRETTY_NAME=")) continue;
        // Skips the 12 characters of "PRETTY_NAME=". Surrounding double quotes are dropped only as
        // a pair.
        std::string v = line.substr(12);
        if (v.size() >= 2 && v.front() == '"' && v.back() == '"') v = v.substr(1, v.size() - 2);
        return v;
    }
    return {};
}
}  // namespace

std::string JsonString(std::string_view text) {
    static constexpr char kHex[] = "0123456789abcdef";
    std::string out;
    out.reserve(text.size() + 2);
    out += '"';
    for (size_t i = 0; i < text.size();) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        const size_t n = Utf8Length(text, i);
        if (n == 0) {
            // Writes U+FFFD and moves on by a single byte, so the next one is judged afresh: a
            // text ending in E2 82 gets two replacements, and a valid character after a bad byte
            // is kept.
            out += "\xEF\xBF\xBD";
            ++i;
            continue;
        }
        if (n > 1) {
            out.append(text.substr(i, n));
            i += n;
            continue;
        }
        switch (c) {
            case '"': out += "\\\""; break;
            case '\\': out += "\\\\"; break;
            case '\n': out += "\\n"; break;
            case '\r': out += "\\r"; break;
            case '\t': out += "\\t"; break;
            case '\b': out += "\\b"; break;
            case '\f': out += "\\f"; break;
            default:
                if (c < 0x20 || c == 0x7F) {
                    out += "\\u00";
                    out += kHex[c >> 4];
                    out += kHex[c & 15];
                } else out += static_cast<char>(c);
        }
        ++i;
    }
    out += '"';
    return out;
}

std::string ToJson(const LogRecord& r) {
    std::string out = "{\"uid\":" + JsonString(r.uid);
    out += ",\"game\":" + JsonString(r.game);
    out += ",\"version\":" + JsonString(r.version);
    out += ",\"serverId\":" + std::to_string(r.serverId);
    out += ",\"deviceInfo\":{\"model\":" + JsonString(r.deviceInfo.model);
    out += ",\"os\":" + JsonString(r.deviceInfo.os);
    out += ",\"uuid\":" + JsonString(r.deviceInfo.uuid) + "}";
    out += ",\"logError\":" + JsonString(r.logError);
    out += ",\"stackTrace\":" + JsonString(r.stackTrace) + "}";
    return out;
}

DeviceInfo ReadDeviceInfo() {
    DeviceInfo info;
    const std::string vendor = FirstLine("/sys/devices/virtual/dmi/id/sys_vendor");
    const std::string product = FirstLine("/sys/devices/virtual/dmi/id/product_name");
    // Joins vendor and product with a space when both are known, else uses whichever exists.
    info.model = vendor.empty() ? product : product.empty() ? vendor : vendor + " " + product;
    if (info.model.empty()) info.model = FirstLine("/proc/device-tree/model");
    utsname u{};
    if (uname(&u) == 0) {
        info.os = std::string(u.sysname) + " " + u.release;
        if (info.model.empty()) info.model = u.machine;  // a machine that names no model: its kind
    }
    if (const std::string distro = OsRelease(); !distro.empty())
        info.os = info.os.empty() ? distro : info.os + " (" + distro + ")";
    info.uuid = Engine::Application::deviceUniqueIdentifier();
    return info;
}

}  // namespace Kelo
