/*
 * Derives an asset's kind from its path alone and decides which kinds a load may ask for.
 */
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
    // Reached only by a value outside the enum.
    return "Object";
}

AssetKind KindOfAssetPath(std::string_view path) {
    // Called for every load: the name and its extension are compared ignoring case, nothing copied.
    std::string_view name = path;
    // Folders are cut off first so that a dot in one is not taken for an extension:
    // "assets/v1.2/readme" becomes "readme", which has none and is a text asset.
    if (auto slash = name.rfind('/'); slash != std::string_view::npos) name.remove_prefix(slash + 1);
    // The whole name must match, so "assetbundlemanifest.json" is a text asset.
    if (Ascii::EqualsIgnoreCase(name, "assetbundlemanifest")) return AssetKind::AssetBundleManifest;
    // The last dot counts: "hero.v2.PNG" gives ".PNG" and so a texture.
    auto dot = name.rfind('.');
    std::string_view ext = dot == std::string_view::npos ? std::string_view() : name.substr(dot);
    auto is = [&](std::string_view e) { return Ascii::EqualsIgnoreCase(ext, e); };
    if (is(".png") || is(".jpg") || is(".jpeg")) return AssetKind::Texture2D;
    if (is(".sprite")) return AssetKind::Sprite;
    if (is(".ttf") || is(".otf") || is(".ttc")) return AssetKind::Font;
    if (is(".mat")) return AssetKind::Material;
    if (is(".shader")) return AssetKind::Shader;
    if (is(".prefab")) return AssetKind::GameObjectTemplate;
    if (is(".scene")) return AssetKind::SceneAsset;
    return AssetKind::TextAsset;
}

// The exception runs one way: a stored sprite does not load as a texture.
bool CanLoadAs(AssetKind stored, AssetKind requested) {
    if (requested == AssetKind::Any || requested == stored) return true;
    return stored == AssetKind::Texture2D && requested == AssetKind::Sprite;
}

}  // namespace Engine
