#pragma once
// Turning an entry's bytes into an asset, in two steps so the costly one can leave the main
// thread: Decode (any thread: PNG decoding, JSON parsing) and Build (main thread: creates the
// Object and resolves the assets it names).
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <rapidjson/document.h>

#include "platform/assets/AssetKind.h"
#include "platform/engine/Object.h"
#include "platform/engine/Result.h"

namespace Engine::detail {

struct DecodedAsset {
    std::string path;    // lower-case entry name
    std::string bundle;  // names the bundle in error texts
    AssetKind kind = AssetKind::TextAsset;  // the stored kind
    std::vector<std::byte> bytes;           // TextAsset
    int width = 0, height = 0;              // Texture2D
    std::vector<uint8_t> pixels;
    std::unique_ptr<rapidjson::Document> json;  // every JSON kind
};

// Finds an asset named by {"$asset": path} for the asset being built, loading it as `kind`.
using ReferenceResolver = std::function<Result<Ref<Object>>(const std::string& path, AssetKind kind)>;

// Asked with a picture's pixel count once its header is read and before any pixel is decoded;
// a failure refuses the picture (the bundle's limit over all its pictures).
using PixelGate = std::function<Result<void>(uint64_t pixels)>;

// Any thread.
Result<DecodedAsset> Decode(std::string path, std::string bundle, AssetKind kind, std::vector<std::byte> bytes,
                            const PixelGate& admit = {});
// Main thread.
Result<std::unique_ptr<Object>> Build(DecodedAsset& decoded, const ReferenceResolver& resolve);

// File name without folder and extension: the name an asset gets unless its document names it.
std::string AssetStem(std::string_view path);

}  // namespace Engine::detail
