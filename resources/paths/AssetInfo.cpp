#include "resources/paths/AssetInfo.h"

#include <stdexcept>

#include "platform/engine/Debug.h"
#include "resources/paths/PathUtil.h"

namespace Kelo {

using namespace PathUtil;

namespace {

struct MappingError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// Fills `ab` as soon as the bundle is chosen, so a later failure still leaves it (the callers'
// contract: an absent map yields the unmapped logical name and no asset name).
void Map(std::string_view asset, const BundleNameMap* manifestDict, const PackingRulesData* rules,
         std::optional<std::string>& ab, std::optional<std::string>& assetName) {
    const std::string ext = rules ? rules->ABExtension : std::string(".pack");
    const std::string path = asset.find("toolgen/l10n") != std::string_view::npos
                                 ? ReplaceAll(asset, "toolgen/l10n", "game/res/l10n")
                                 : std::string(asset);
    std::string name(asset);
    std::string bundle;

    if (path.find("toolgen") != std::string::npos) {
        const std::string rest = RemoveAll(ToLowerAscii(path), "assets/toolgen/");
        const size_t slash = rest.find('/');
        if (slash == std::string::npos)
            throw MappingError("generated content path has no folder after its group: " + path);
        const std::string group = rest.substr(0, slash);
        if (group == "corescripts") {
            bundle = "game/core" + ext;
        } else if (group == "veskconfigscripts") {
            bundle = "game/config" + ext;
            name = std::string(FileNamePart(asset));
        } else {
            bundle = "game/scripts" + ext;
        }
    } else if (path.find("assets/game/config") != std::string::npos) {
        bundle = RemoveAll(RemoveAll(ToLowerAscii(path), "assets/"), ".bytes") + ext;
        name = RemoveAll(asset, "assets/game/config/");
    } else if (!rules) {
        const std::string lower = RemoveAll(ToLowerAscii(path), "assets/");
        const size_t slash = lower.rfind('/');
        if (slash == std::string::npos) throw MappingError("asset path has no folder part: " + path);
        bundle = lower.substr(0, slash) + ext;
    } else {
        bundle = RemoveAll(rules->GetABFilePath(path), "assets/");
    }

    ab = bundle;
    if (!manifestDict) throw MappingError("no bundle name map");
    if (const std::string* stored = manifestDict->Find(bundle)) ab = *stored;
    assetName = std::move(name);
}

}  // namespace

AssetInfo::AssetInfo(std::string asset, const BundleNameMap* manifestDict, const PackingRulesData* rules) {
    try {
        Map(asset, manifestDict, rules, _ab, _asset);
    } catch (const std::exception& e) {
        _asset.reset();
        Engine::Debug::LogError(std::string("[AssetInfo] An exception occurred : ") + e.what());
        Engine::Debug::LogError("[AssetInfo] asset path : " + asset);
        if (!rules) Engine::Debug::LogError("[AssetInfo] PackingRules is null");
        if (!manifestDict) Engine::Debug::LogError("[AssetInfo] manifestDict is null");
    }
}

Engine::Result<AssetInfo::Mapping> AssetInfo::TryMap(std::string_view asset, const BundleNameMap* manifestDict,
                                                     const PackingRulesData* rules) {
    std::optional<std::string> ab, name;
    try {
        Map(asset, manifestDict, rules, ab, name);
    } catch (const std::exception& e) {
        return Engine::Fail(std::string("cannot map asset '") + std::string(asset) + "': " + e.what());
    }
    return Mapping{*ab, *name};
}

}  // namespace Kelo
