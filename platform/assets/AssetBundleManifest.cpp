/*
 * Turns a parsed JSON manifest into a list of bundles with their dependencies and answers lookups
 * by name. Parse validates and copies the data out, and the constructor takes the resulting list
 * and indexes it by position. The list does not change after construction, so the positions stay
 * valid.
 */
#include "platform/assets/AssetBundleManifest.h"

namespace Engine {

AssetBundleManifest::AssetBundleManifest(std::string name, std::vector<Entry> bundles)
    : Object(std::move(name)), _bundles(std::move(bundles)) {
    // Reads the member, as the parameter has been moved from. emplace ignores a repeated name, so
    // lookups find its first entry while GetAllAssetBundles still lists both.
    for (size_t i = 0; i < _bundles.size(); ++i) _index.emplace(_bundles[i].first, i);
}

// Stops at the first malformed member and returns only the error, never a partial list.
Result<std::vector<AssetBundleManifest::Entry>> AssetBundleManifest::Parse(const rapidjson::Value& document,
                                                                           std::string_view label) {
    auto bad = [&](std::string what) { return Fail("manifest '" + std::string(label) + "': " + what); };
    if (!document.IsObject()) return bad("the document is not a JSON object");
    auto bundles = document.FindMember("bundles");
    if (bundles == document.MemberEnd() || !bundles->value.IsObject()) return bad("\"bundles\" is missing or not an object");
    std::vector<Entry> out;
    for (const auto& member : bundles->value.GetObject()) {
        std::string name(member.name.GetString(), member.name.GetStringLength());
        if (!member.value.IsArray()) return bad("dependencies of '" + name + "' are not a list");
        std::vector<std::string> dependencies;
        for (const auto& dep : member.value.GetArray()) {
            if (!dep.IsString()) return bad("a dependency of '" + name + "' is not a text");
            dependencies.emplace_back(dep.GetString(), dep.GetStringLength());
        }
        out.emplace_back(std::move(name), std::move(dependencies));
    }
    return out;
}

std::vector<std::string> AssetBundleManifest::GetAllAssetBundles() const {
    std::vector<std::string> names;
    names.reserve(_bundles.size());
    for (const auto& [name, deps] : _bundles) names.push_back(name);
    return names;
}

std::vector<std::string> AssetBundleManifest::GetAllDependencies(std::string_view bundle) const {
    auto it = _index.find(bundle);
    // Returns a copy, so callers may change it freely.
    return it == _index.end() ? std::vector<std::string>() : _bundles[it->second].second;
}

}  // namespace Engine
