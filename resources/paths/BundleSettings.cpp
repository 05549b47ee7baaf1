/*
 * Cuts a list setting into its parts and tests a bundle name against such parts by plain,
 * case-sensitive substring search.
 */
#include "resources/paths/BundleSettings.h"

#include <algorithm>

namespace Kelo::BundleSettings {

std::vector<std::string> SplitList(std::string_view text) {
    std::vector<std::string> parts;
    size_t start = 0;
    for (;;) {
        const size_t at = text.find(';', start);
        // "a;;b" gives "a", "" and "b"; "a;" ends with an empty part, because start may equal the
        // text's length.
        parts.emplace_back(text.substr(start, at == std::string_view::npos ? text.npos : at - start));
        if (at == std::string_view::npos) return parts;
        start = at + 1;
    }
}

bool IsSecurityModeABFile(std::string_view abName, std::span<const std::string> securityParts) {
    if (abName.find("config_") != std::string_view::npos) return true;
    return std::any_of(securityParts.begin(), securityParts.end(),
                       [&](const std::string& part) { return abName.find(part) != std::string_view::npos; });
}

}  // namespace Kelo::BundleSettings
