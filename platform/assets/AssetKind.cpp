#include "platform/assets/AssetKind.h"

#include "platform/assets/detail/Archive.h"

namespace Engine {

std::string_view KindName(AssetKind kind) {
    switch (kind) {
        case AssetKind::Any: return "Object";
        case AssetKind::TextAsset: return "TextAsset";
        case AssetKind::Texture2D: return "Texture2D";
        case AssetKind::Sprite: return "Sprite";
        case AssetKind::Material: return "Material";
        case AssetKind::Shader: return "Shader";
        case AssetKind::GameObjectTemplate: return "GameObjectTemplate";
        case AssetKind::SceneAsset: return "SceneAsset";
        case AssetKind::AssetBundleManifest: return "AssetBundleManifest";
        case AssetKind::Font: return "Font";
    }
    return "Object";
}

AssetKind KindOfAssetPath(std::string_view path) {
    std::string lower = detail::ToLower(path);
    std::string_view name = lower;
    if (auto slash = name.rfind('/'); slash != std::string_view::npos) name.remove_prefix(slash + 1);
    if (name == "assetbundlemanifest") return AssetKind::AssetBundleManifest;
    auto dot = name.rfind('.');
    std::string_view ext = dot == std::string_view::npos ? std::string_view() : name.substr(dot);
    if (ext == ".png" || ext == ".jpg" || ext == ".jpeg") return AssetKind::Texture2D;
    if (ext == ".sprite") return AssetKind::Sprite;
    if (ext == ".ttf" || ext == ".otf" || ext == ".ttc") return AssetKind::Font;
    if (ext == ".mat") return AssetKind::Material;
    if (ext == ".shader") return AssetKind::Shader;
    if (ext == ".prefab") return AssetKind::GameObjectTemplate;
    if (ext == ".scene") return AssetKind::SceneAsset;
    return AssetKind::TextAsset;
}

bool CanLoadAs(AssetKind stored, AssetKind requested) {
    if (requested == AssetKind::Any || requested == stored) return true;
    return stored == AssetKind::Texture2D && requested == AssetKind::Sprite;
}

}  // namespace Engine
