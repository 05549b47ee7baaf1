#pragma once
// The runner's overrides of framework settings ("--config KEY=VALUE"), applied after every load
// of the configuration script. A value takes the kind of the setting it replaces.
#include <optional>
#include <string>
#include <vector>

namespace KeloHost {

// Checks the form of each override and installs them; an exit code when one is malformed.
std::optional<int> InstallConfigOverrides(const std::vector<std::string>& overrides);

}  // namespace KeloHost
