#pragma once
// A font file stored in a bundle (TrueType, OpenType or a collection): its bytes, shared with
// whoever rasterises it, so a face opened on them stays valid after the asset is gone.
#include <cstddef>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "platform/assets/AssetKind.h"
#include "platform/engine/Object.h"

namespace Engine {

class FontAsset final : public Object {
public:
    static constexpr AssetKind Kind = AssetKind::Font;

    FontAsset(std::string name, std::vector<std::byte> bytes);

    const std::shared_ptr<const std::vector<std::byte>>& Bytes() const { return _bytes; }
    std::string_view TypeName() const override { return "Engine.Font"; }

private:
    std::shared_ptr<const std::vector<std::byte>> _bytes;
};

// Whether `bytes` start like a font file: TrueType (0x00010000 or "true"), OpenType ("OTTO") or a
// collection ("ttcf"). The content builder and the loader both refuse anything else.
bool LooksLikeFontFile(std::span<const std::byte> bytes);

}  // namespace Engine
