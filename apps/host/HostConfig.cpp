/*
 * Checks the form of the overrides at once, but applies them later, through a hook that works on
 * the loaded configuration. Whether a key exists and what kind it has is known only then, so those
 * problems are logged from the hook and do not produce an exit code. Malformed arguments do,
 * before the hook is set.
 */
#include "apps/host/HostConfig.h"

#include <charconv>
#include <cstdio>
#include <map>

#include "core/VeskConfig.h"
#include "platform/engine/Debug.h"

namespace KeloHost {

namespace {
// Sets `value` on `slot` in the slot's kind; false with `why` when the text is not of that kind.
bool Assign(Kelo::ConfigValue& slot, const std::string& value, std::string& why) {
    using Kelo::ConfigKind;
    // The slot's present kind picks the parser and is never changed. A break means the text did
    // not fit that kind and leads to the shared message at the end; a failed parse leaves the slot
    // as it was.
    switch (slot.valueType) {
        case ConfigKind::Boolean:
            if (value != "true" && value != "false") break;
            slot.bValue = value == "true";
            return true;
        case ConfigKind::Integer: {
            int64_t n = 0;
            auto [end, ec] = std::from_chars(value.data(), value.data() + value.size(), n);
            if (ec != std::errc() || end != value.data() + value.size()) break;
            slot.lValue = n;
            return true;
        }
        case ConfigKind::Double: {
            double d = 0;
            auto [end, ec] = std::from_chars(value.data(), value.data() + value.size(), d);
            if (ec != std::errc() || end != value.data() + value.size()) break;
            slot.doubleValue = d;
            return true;
        }
        case ConfigKind::Text:
            slot.strValue = value;
            return true;
        default:
            why = std::string("a setting of kind ") + Kelo::ConfigKindName(slot.valueType) + " cannot be set from the command line";
            return false;
    }
    why = std::string("'") + value + "' is not a " + Kelo::ConfigKindName(slot.valueType);
    return false;
}
}  // namespace

std::optional<int> InstallConfigOverrides(const std::vector<std::string>& overrides) {
    std::map<std::string, std::string> values;
    for (const auto& o : overrides) {
        auto eq = o.find('=');
        if (eq == std::string::npos || eq == 0) {
            std::fprintf(stderr, "kelo-host: --config '%s' is not KEY=VALUE\n", o.c_str());
            return 2;
        }
        // A repeated key overwrites the earlier value. The map also sorts, so overrides are
        // applied and logged in key order, not in command-line order.
        values[o.substr(0, eq)] = o.substr(eq + 1);
    }
    if (values.empty()) return std::nullopt;
    // The map is captured by copy because the hook outlives this call. With no overrides the
    // function has already returned, leaving any hook set elsewhere in place.
    Kelo::VeskConfig::AfterLoad = [values](Kelo::VeskConfig& config) {
        for (const auto& [key, value] : values) {
            auto it = config.Config.find(key);
            if (it == config.Config.end()) {
                Engine::Debug::LogError("[Host] --config " + key + ": the configuration has no such setting");
                // One unknown key does not stop the rest from being applied.
                continue;
            }
            std::string why;
            if (Assign(it->second, value, why)) Engine::Debug::Log("[Host] --config " + key + " = " + value);
            else Engine::Debug::LogError("[Host] --config " + key + ": " + why);
        }
    };
    return std::nullopt;
}

}  // namespace KeloHost
