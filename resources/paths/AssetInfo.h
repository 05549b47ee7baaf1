#pragma once
// Maps one asset path to (bundle, name of the asset inside the bundle). Immutable once built.
#include <optional>
#include <string>
#include <string_view>

#include "platform/engine/Result.h"
#include "resources/paths/BundleNameMap.h"
#include "resources/paths/PackingRules.h"

namespace Kelo {

class AssetInfo {
public:
    // `manifestDict` and `rules` may be null. A failure of the mapping is logged here (never
    // thrown); the result then has no asset name, and a bundle name only when the failure came
    // after the bundle was chosen.
    AssetInfo(std::string asset, const BundleNameMap* manifestDict, const PackingRulesData* rules);

    // The stored bundle name when the map knows the bundle, otherwise its logical name.
    const std::optional<std::string>& ab() const { return _ab; }
    const std::optional<std::string>& asset() const { return _asset; }

    struct Mapping {
        std::string ab;
        std::string asset;
    };
    // The same mapping without logging, for the content builder: the failure's text instead.
    static Engine::Result<Mapping> TryMap(std::string_view asset, const BundleNameMap* manifestDict,
                                          const PackingRulesData* rules);

private:
    std::optional<std::string> _ab;
    std::optional<std::string> _asset;
};

}  // namespace Kelo
