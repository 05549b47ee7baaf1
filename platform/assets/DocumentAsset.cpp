/*
 * Finds the asset references inside JSON documents and keeps each document together with its list.
 * The constructor collects them once, so ReferencedAssets costs no further walk.
 */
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
    // An object with further members beside the key is ordinary data, not a reference.
    if (!value.IsObject() || value.MemberCount() != 1) return std::nullopt;
    auto it = value.FindMember(rapidjson::StringRef(kAssetReferenceKey.data(), kAssetReferenceKey.size()));
    if (it == value.MemberEnd() || !it->value.IsString()) return std::nullopt;
    return NormalizeAssetPath(std::string_view(it->value.GetString(), it->value.GetStringLength()));
}

std::vector<std::string> CollectAssetReferences(const rapidjson::Value& value) {
    // A walk with its own stack: documents come from content, and their nesting must not reach
    // the C stack. Values are visited in document order.
    std::vector<std::string> out;
    std::vector<const rapidjson::Value*> pending{&value};
    while (!pending.empty()) {
        const rapidjson::Value& next = *pending.back();
        pending.pop_back();
        if (auto path = AssetReferencePath(next)) {
            // A linear search keeps first-appearance order without a second container.
            if (std::find(out.begin(), out.end(), *path) == out.end()) out.push_back(std::move(*path));
            continue;
        }
        const size_t before = pending.size();
        if (next.IsObject()) {
            for (const auto& member : next.GetObject()) pending.push_back(&member.value);
        } else if (next.IsArray()) {
            for (const auto& item : next.GetArray()) pending.push_back(&item);
        }
        // The stack pops from its end, so children are reversed: for [a, b] it holds b, a and
        // visits a first, with all of its contents before b.
        std::reverse(pending.begin() + std::ptrdiff_t(before), pending.end());
    }
    return out;
}

DocumentAsset::DocumentAsset(std::string name, std::string assetPath, rapidjson::Document document)
    : Object(std::move(name)), _assetPath(std::move(assetPath)), _document(std::move(document)) {
    // Must read the member, since the parameter was moved into it.
    _references = CollectAssetReferences(_document);
}

const rapidjson::Value& SceneAsset::Roots() const {
    // Static because the method returns a reference, which must outlive the call.
    static const rapidjson::Value kEmpty(rapidjson::kArrayType);
    const auto& doc = Document();
    if (!doc.IsObject()) return kEmpty;
    auto it = doc.FindMember("roots");
    return it != doc.MemberEnd() && it->value.IsArray() ? it->value : kEmpty;
}

}  // namespace Engine
