/*
 * Holds RGBA pixels and encodes them to PNG in memory through libspng.
 */
#include "platform/assets/Texture2D.h"

#include <spng.h>

#include <cassert>
#include <cstdlib>
#include <memory>

namespace Engine {

Texture2D::Texture2D(std::string name, int width, int height, std::vector<uint8_t> rgba)
    : Object(std::move(name)), _width(width), _height(height), _pixels(std::move(rgba)) {
    // Four bytes per pixel: 2x3 needs 24. Widening before multiplying keeps large sizes from
    // overflowing int.
    assert(width >= 0 && height >= 0 && _pixels.size() == size_t(width) * size_t(height) * 4);
}

Result<std::vector<uint8_t>> Texture2D::EncodeToPNG() const {
    if (_width <= 0 || _height <= 0) return Fail("cannot encode the empty picture \"" + Name() + "\" as PNG");
    std::unique_ptr<spng_ctx, decltype(&spng_ctx_free)> ctx(spng_ctx_new(SPNG_CTX_ENCODER), &spng_ctx_free);
    if (!ctx) return Fail("cannot create a PNG encoder");
    spng_ihdr ihdr{};
    ihdr.width = static_cast<uint32_t>(_width);
    ihdr.height = static_cast<uint32_t>(_height);
    ihdr.bit_depth = 8;
    ihdr.color_type = SPNG_COLOR_TYPE_TRUECOLOR_ALPHA;
    // Each step runs only while rc is zero, so the first failure skips the rest and its code
    // reaches the message below.
    int rc = spng_set_option(ctx.get(), SPNG_ENCODE_TO_BUFFER, 1);
    if (!rc) rc = spng_set_ihdr(ctx.get(), &ihdr);
    if (!rc) rc = spng_encode_image(ctx.get(), _pixels.data(), _pixels.size(), SPNG_FMT_PNG, SPNG_ENCODE_FINALIZE);
    size_t size = 0;
    // The encoder hands its buffer over to the caller, who must release it with free, hence a
    // second owner beside the context. The bytes are copied out before both are released.
    std::unique_ptr<void, decltype(&std::free)> png(rc ? nullptr : spng_get_png_buffer(ctx.get(), &size, &rc), &std::free);
    if (rc || !png)
        return Fail("PNG encoding of \"" + Name() + "\" (" + std::to_string(_width) + "x" + std::to_string(_height) +
                    ") failed: " + spng_strerror(rc));
    const auto* bytes = static_cast<const uint8_t*>(png.get());
    return std::vector<uint8_t>(bytes, bytes + size);
}

}  // namespace Engine
