#pragma once
// Assets kept as parsed JSON documents: object templates and scenes. They name other assets
// with {"$asset": "Assets/..."} objects anywhere inside; those paths are listed once, lower-case,
// in the order they first appear, so a loader can open what a document needs before building it.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <rapidjson/document.h>

#include "platform/assets/AssetKind.h"
#include "platform/engine/Object.h"

namespace Engine {

inline constexpr std::string_view kAssetReferenceKey = "$asset";

// The lower-case path named by `value` when it is an asset reference {"$asset": path}.
std::optional<std::string> AssetReferencePath(const rapidjson::Value& value);
// Every asset path named anywhere inside `value`, lower-case, each once, in document order.
std::vector<std::string> CollectAssetReferences(const rapidjson::Value& value);
// Lower case, "/" as the folder separator: the form asset paths are stored under in bundles.
std::string NormalizeAssetPath(std::string_view path);

class DocumentAsset : public Object {
public:
    const rapidjson::Document& Document() const { return _document; }
    // Lower-case path of the asset inside its bundle.
    const std::string& AssetPath() const { return _assetPath; }
    const std::vector<std::string>& ReferencedAssets() const { return _references; }

protected:
    DocumentAsset(std::string name, std::string assetPath, rapidjson::Document document);

private:
    std::string _assetPath;
    rapidjson::Document _document;
    std::vector<std::string> _references;
};

// A stored scene-object hierarchy: {"name", "active", "layer", "components": [{"type", "fields"}],
// "children": [...]}. Named after its root object ("name"), or its file name without extension.
class GameObjectTemplate final : public DocumentAsset {
public:
    static constexpr AssetKind Kind = AssetKind::GameObjectTemplate;
    GameObjectTemplate(std::string name, std::string assetPath, rapidjson::Document document)
        : DocumentAsset(std::move(name), std::move(assetPath), std::move(document)) {}
    std::string_view TypeName() const override { return "Engine.GameObjectTemplate"; }
};

// A stored scene: {"name", "roots": [object, ...]}, each root shaped like a template.
class SceneAsset final : public DocumentAsset {
public:
    static constexpr AssetKind Kind = AssetKind::SceneAsset;
    SceneAsset(std::string name, std::string assetPath, rapidjson::Document document)
        : DocumentAsset(std::move(name), std::move(assetPath), std::move(document)) {}
    // The root objects; an empty array when the scene has none.
    const rapidjson::Value& Roots() const;
    std::string_view TypeName() const override { return "Engine.SceneAsset"; }
};

}  // namespace Engine
