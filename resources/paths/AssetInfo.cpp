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

// The logical bundle name is built in storage each thread keeps, so mapping a path allocates only
// its results.
std::string& Scratch() {
    thread_local std::string text;
    return text;
}

// Fills `ab` as soon as the bundle is chosen, so a later failure still leaves it (the callers'
// contract: an absent map yields the unmapped logical name and no asset name). `name` is set to
// the asset's name inside the bundle: a view into `asset`, or into `ownName` when it is built.
void Map(std::string_view asset, const BundleNameMap* manifestDict, const PackingRulesData* rules,
         std::optional<std::string>& ab, std::string_view& name, std::string& ownName) {
    static const std::string kDefaultExtension = ".pack";
    const std::string& ext = rules ? rules->ABExtension : kDefaultExtension;
    std::string replaced;
    std::string_view path = asset;
    // one scan for the common case of a path without "toolgen" anywhere
    bool generated = asset.find("toolgen") != std::string_view::npos;
    if (generated && asset.find("toolgen/l10n") != std::string_view::npos) {
        replaced = ReplaceAll(asset, "toolgen/l10n", "game/res/l10n");
        path = replaced;
        generated = path.find("toolgen") != std::string_view::npos;
    }
    name = asset;
    std::string& bundle = Scratch();
    bundle.clear();

    if (generated) {
        // the group is the folder after "assets/toolgen/" (every occurrence removed, lower-case)
        std::string& rest = bundle;
        AppendLowerAscii(rest, path);
        EraseAll(rest, "assets/toolgen/");
        const size_t slash = rest.find('/');
        if (slash == std::string::npos)
            throw MappingError("generated content path has no folder after its group: " + std::string(path));
        const std::string_view group = std::string_view(rest).substr(0, slash);
        if (group == "corescripts") {
            rest.assign("game/core");
        } else if (group == "veskconfigscripts") {
            rest.assign("game/config");
            name = FileNamePart(asset);
        } else {
            rest.assign("game/scripts");
        }
        rest.append(ext);
    } else if (path.find("assets/game/config") != std::string_view::npos) {
        AppendLowerAscii(bundle, path);
        EraseAll(bundle, "assets/");
        EraseAll(bundle, ".bytes");
        bundle.append(ext);
        if (asset.find("assets/game/config/") != std::string_view::npos) {
            ownName = RemoveAll(asset, "assets/game/config/");
            name = ownName;
        }
    } else if (!rules) {
        AppendLowerAscii(bundle, path);
        EraseAll(bundle, "assets/");
        const size_t slash = bundle.rfind('/');
        if (slash == std::string::npos) throw MappingError("asset path has no folder part: " + std::string(path));
        bundle.resize(slash);
        bundle.append(ext);
    } else {
        rules->WriteABFilePath(path, bundle);
        EraseAll(bundle, "assets/");
    }

    if (!manifestDict) {
        ab = bundle;
        throw MappingError("no bundle name map");
    }
    const std::string* stored = manifestDict->Find(bundle);
    ab = stored ? *stored : bundle;
}

}  // namespace

AssetInfo::AssetInfo(std::string asset, const BundleNameMap* manifestDict, const PackingRulesData* rules) {
    try {
        std::string_view name;
        std::string ownName;
        Map(asset, manifestDict, rules, _ab, name, ownName);
        if (name.data() == ownName.data() && !ownName.empty()) _asset = std::move(ownName);
        else if (name.data() == asset.data() && name.size() == asset.size()) _asset = std::move(asset);  // the path itself
        else _asset = std::string(name);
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
    std::optional<std::string> ab;
    std::string_view name;
    std::string ownName;
    try {
        Map(asset, manifestDict, rules, ab, name, ownName);
    } catch (const std::exception& e) {
        return Engine::Fail(std::string("cannot map asset '") + std::string(asset) + "': " + e.what());
    }
    return Mapping{std::move(*ab), std::string(name)};
}

}  // namespace Kelo
