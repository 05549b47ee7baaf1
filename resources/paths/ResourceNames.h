#pragma once
// The resource manager's name functions, kept apart from the manager so the content builder
// and the tests use exactly the code the host runs. ResourceManager forwards to these with its
// own bundle name map and packing rules.
#include <optional>
#include <string>
#include <string_view>

#include "resources/paths/BundleNameMap.h"
#include "resources/paths/PackingRules.h"

namespace Kelo {

class ResourceNames final {
public:
    ResourceNames() = delete;

    // Lower-case, under "assets/" and, unless already there, "assets/game/".
    static std::string normalizeAssetPath(std::string_view assetPath);

    // The stored file name of a bundle given any of its names; none when unknown. The manifest
    // bundle's name (ResourceConfig::TargetName) comes back unchanged. Unless `isContain`, an
    // unknown bundle is logged with the call stack. A null map knows no bundle.
    static std::optional<std::string> getABPath(std::string_view abName, bool isContain, const BundleNameMap* manifest);

    // The bundle name that AssetInfo gives `assetName` as passed (not normalised); none when
    // the mapping failed before a bundle was chosen.
    static std::optional<std::string> AssetNameToAbName(std::string_view assetName, const BundleNameMap* manifest,
                                                        const PackingRulesData* rules);
};

}  // namespace Kelo
