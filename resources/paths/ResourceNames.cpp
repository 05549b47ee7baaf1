/*
 * Turns the loose names callers use for assets and bundles into the spelling the bundle tables
 * expect. Asset paths are only rewritten as text, while bundle names are completed and then looked
 * up in the map the caller passes in. No state is kept here.
 */
#include "resources/paths/ResourceNames.h"

#include "platform/engine/Debug.h"
#include "resources/paths/AssetInfo.h"
#include "resources/paths/PathUtil.h"
#include "resources/paths/ResourceConfig.h"

namespace Kelo {

using namespace PathUtil;

// "UI/A.png" and "Game/UI/A.png" both become "assets/game/ui/a.png", but "Assets/X.png" becomes
// "assets/x.png" with no "game/" added.
std::string ResourceNames::normalizeAssetPath(std::string_view assetPath) {
    // One allocation: the prefix the lower-case path lacks, then the path lower-cased.
    std::string_view prefix = StartsWithIgnoreCase(assetPath, "assets/") ? ""
                              : StartsWithIgnoreCase(assetPath, "game/") ? "assets/"
                                                                         : "assets/game/";
    std::string path;
    path.reserve(prefix.size() + assetPath.size());
    path.append(prefix);
    AppendLowerAscii(path, assetPath);
    return path;
}

std::optional<std::string> ResourceNames::getABPath(std::string_view abName, bool isContain,
                                                    const BundleNameMap* manifest) {
    if (abName == ResourceConfig::TargetName()) return std::string(abName);
    std::string name = ToLowerAscii(abName);
    // Searched anywhere in the name, so "assets/game/ui" gets no second prefix; "UI/Main" ends up
    // as "game/ui/main.pack".
    if (name.find("game/") == std::string::npos) name = "game/" + name;
    if (!name.ends_with(".pack")) name += ".pack";
    if (manifest) {
        if (const std::string* stored = manifest->Find(name)) return *stored;
        // The caller may already hold a stored name, which is a value of the map and not a key.
        if (manifest->ContainsValue(name)) return name;
    }
    if (!isContain) {
        Engine::Debug::LogError("堆栈信息" + Engine::Debug::CurrentStackTrace());
        Engine::Debug::LogError("不存在的ab包:" + name);
    }
    return std::nullopt;
}

std::optional<std::string> ResourceNames::AssetNameToAbName(std::string_view assetName, const BundleNameMap* manifest,
                                                            const PackingRulesData* rules) {
    return AssetInfo(std::string(assetName), manifest, rules).ab();
}

}  // namespace Kelo
