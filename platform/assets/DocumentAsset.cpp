#include "platform/assets/DocumentAsset.h"

#include <algorithm>

#include "platform/assets/detail/Archive.h"

namespace Engine {

std::string NormalizeAssetPath(std::string_view path) {
    std::string out = detail::ToLower(path);
    std::replace(out.begin(), out.end(), '\\', '/');
    return out;
}

std::optional<std::string> AssetReferencePath(const rapidjson::Value& value) {
    if (!value.IsObject() || value.MemberCount() != 1) return std::nullopt;
    auto it = value.FindMember(rapidjson::StringRef(kAssetReferenceKey.data(), kAssetReferenceKey.size()));
    if (it == value.MemberEnd() || !it->value.IsString()) return std::nullopt;
    return NormalizeAssetPath(std::string_view(it->value.GetString(), it->value.GetStringLength()));
}

namespace {
void Collect(const rapidjson::Value& value, std::vector<std::string>& out) {
    if (auto path = AssetReferencePath(value)) {
        if (std::find(out.begin(), out.end(), *path) == out.end()) out.push_back(std::move(*path));
        return;
    }
    if (value.IsObject()) {
        for (const auto& member : value.GetObject()) Collect(member.value, out);
    } else if (value.IsArray()) {
        for (const auto& item : value.GetArray()) Collect(item, out);
    }
}
}  // namespace

std::vector<std::string> CollectAssetReferences(const rapidjson::Value& value) {
    std::vector<std::string> out;
    Collect(value, out);
    return out;
}

DocumentAsset::DocumentAsset(std::string name, std::string assetPath, rapidjson::Document document)
    : Object(std::move(name)), _assetPath(std::move(assetPath)), _document(std::move(document)) {
    _references = CollectAssetReferences(_document);
}

const rapidjson::Value& SceneAsset::Roots() const {
    static const rapidjson::Value kEmpty(rapidjson::kArrayType);
    const auto& doc = Document();
    if (!doc.IsObject()) return kEmpty;
    auto it = doc.FindMember("roots");
    return it != doc.MemberEnd() && it->value.IsArray() ? it->value : kEmpty;
}

}  // namespace Engine
