#pragma once
// The kinds of asset a bundle holds. A stored asset's kind follows from its path (see
// docs/content-format.md); a load asks for a kind, or for Any to get the stored kind.
#include <string_view>

namespace Engine {

enum class AssetKind {
    Any,
    TextAsset,
    Texture2D,
    Sprite,
    Material,
    Shader,
    GameObjectTemplate,
    SceneAsset,
    AssetBundleManifest,
    Font,
};

std::string_view KindName(AssetKind kind);
// Kind of the asset stored under `path` (any case); unknown extensions are text assets.
AssetKind KindOfAssetPath(std::string_view path);
// Whether an asset stored as `stored` can be loaded as `requested` (a texture also loads as a
// sprite of the whole texture).
bool CanLoadAs(AssetKind stored, AssetKind requested);

}  // namespace Engine
