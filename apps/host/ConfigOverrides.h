#pragma once
// The runner's --config KEY=VALUE: one framework setting replaced after the configuration script
// has run. Only the settings the host reads can be set, each in its own kind: "true"/"false" for
// a boolean, a decimal number for an integer, any text for a text.
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/VeskConfig.h"
#include "platform/engine/Result.h"

namespace KeloHost {

struct KnownSetting {
    std::string_view key;
    Kelo::ConfigKind kind;
    bool narrow = false;  // an integer read as 32 bits
};

// Every setting the host reads, in the order the framework's settings list gives them.
const std::vector<KnownSetting>& KnownSettings();

// "KEY=VALUE" as a typed value; the failure names the argument and what is wrong with it.
Engine::Result<std::pair<std::string, Kelo::ConfigValue>> ParseConfigOverride(std::string_view argument);

// Parses every argument; the first failure stops.
Engine::Result<std::vector<std::pair<std::string, Kelo::ConfigValue>>> ParseConfigOverrides(
    const std::vector<std::string>& arguments);

}  // namespace KeloHost
