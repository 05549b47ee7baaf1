#pragma once
// Rules of the framework settings that the host and the content builder both apply, so what the
// builder enciphers is what the host deciphers.
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace Kelo::BundleSettings {

// A list setting: parts separated by ";", neither trimmed nor dropped when empty ("" is one
// empty part).
std::vector<std::string> SplitList(std::string_view text);

// Whether the stored bundle `abName` is enciphered: a name holding "config_" always is, any other
// when it holds one of `securityParts` (the parts of "SecurityAssetBundles"; an empty part
// matches every name).
bool IsSecurityModeABFile(std::string_view abName, std::span<const std::string> securityParts);

}  // namespace Kelo::BundleSettings
