#pragma once
// Raw bytes of a stored file (scripts, tables, configuration).
#include <cstddef>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/assets/AssetKind.h"
#include "platform/engine/Object.h"

namespace Engine {

class TextAsset final : public Object {
public:
    static constexpr AssetKind Kind = AssetKind::TextAsset;

    TextAsset(std::string name, std::vector<std::byte> bytes);

    // Exactly the stored bytes.
    std::span<const std::byte> Bytes() const { return _bytes; }
    // The bytes as UTF-8 text, without a leading byte-order mark.
    std::string_view Text() const;
    std::string_view TypeName() const override { return "Engine.TextAsset"; }

private:
    std::vector<std::byte> _bytes;
};

}  // namespace Engine
