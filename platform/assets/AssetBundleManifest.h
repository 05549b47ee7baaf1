#pragma once
// The content build's record of every stored bundle and each bundle's full dependency list
// (direct and indirect, already sorted by the builder).
#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <rapidjson/document.h>

#include "platform/assets/AssetKind.h"
#include "platform/engine/Object.h"
#include "platform/engine/Result.h"

namespace Engine {

class AssetBundleManifest final : public Object {
public:
    static constexpr AssetKind Kind = AssetKind::AssetBundleManifest;
    using Entry = std::pair<std::string, std::vector<std::string>>;  // stored name, dependencies

    AssetBundleManifest(std::string name, std::vector<Entry> bundles);
    // Reads {"bundles": {name: [dependency, ...]}}; `label` names the input in the error text.
    static Result<std::vector<Entry>> Parse(const rapidjson::Value& document, std::string_view label);

    // Stored names in the manifest's order.
    std::vector<std::string> GetAllAssetBundles() const;
    // The full list for `bundle` in the manifest's order; empty for a bundle it does not list.
    std::vector<std::string> GetAllDependencies(std::string_view bundle) const;
    std::string_view TypeName() const override { return "Engine.AssetBundleManifest"; }

private:
    std::vector<Entry> _bundles;
    std::map<std::string, size_t, std::less<>> _index;  // stored name → first entry of that name
};

}  // namespace Engine
