#pragma once
// A decoded picture: 8-bit RGBA pixels, rows from the top. No GPU copy exists; the render layer
// reads the pixels when it needs them.
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "platform/assets/AssetKind.h"
#include "platform/engine/Result.h"
#include "platform/engine/Object.h"

namespace Engine {

class Texture2D final : public Object {
public:
    static constexpr AssetKind Kind = AssetKind::Texture2D;

    // `rgba` holds width * height * 4 bytes.
    Texture2D(std::string name, int width, int height, std::vector<uint8_t> rgba);

    int Width() const { return _width; }
    int Height() const { return _height; }
    std::span<const uint8_t> Pixels() const { return _pixels; }
    std::span<uint8_t> Pixels() { return _pixels; }
    std::string_view TypeName() const override { return "Engine.Texture2D"; }
    // The pixels as the bytes of a PNG file (8-bit RGBA); the failure says why.
    Result<std::vector<uint8_t>> EncodeToPNG() const;

private:
    int _width;
    int _height;
    std::vector<uint8_t> _pixels;
};

}  // namespace Engine
