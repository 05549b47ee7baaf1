/*
 * Holds a picture as a flat byte vector, four bytes per pixel, and moves it to and from PNG files.
 * Reset sizes the vector and Fill paints it; ReadPng goes through Reset, so size and buffer agree
 * before decoded bytes are copied in. The stb code is compiled into this file with static linkage.
 */
#include "platform/render/RgbaImage.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#define STB_IMAGE_WRITE_IMPLEMENTATION
#define STB_IMAGE_WRITE_STATIC
#include <stb_image_write.h>
#define STB_IMAGE_IMPLEMENTATION
#define STB_IMAGE_STATIC
#define STBI_ONLY_PNG
#include <stb_image.h>

namespace Engine::Render {

namespace {
// Clamps first, then rounds to nearest: 0.5 gives 127.5 and so 128, and 1.7 gives 255.
uint8_t ToByte(float v) { return static_cast<uint8_t>(std::lround(std::clamp(v, 0.0f, 1.0f) * 255.0f)); }
}  // namespace

RgbaImage::RgbaImage(int width, int height) { Reset(width, height, {0, 0, 0, 0}); }

void RgbaImage::Reset(int width, int height, glm::vec4 color) {
    // A negative side becomes 0, which leaves an empty buffer that Fill passes over.
    _width = std::max(width, 0);
    _height = std::max(height, 0);
    _pixels.assign(size_t(_width) * size_t(_height) * 4, 0);
    Fill(color);
}

void RgbaImage::Fill(glm::vec4 color) {
    uint8_t c[4] = {ToByte(color.r), ToByte(color.g), ToByte(color.b), ToByte(color.a)};
    for (size_t i = 0; i < _pixels.size(); i += 4) std::copy(c, c + 4, &_pixels[i]);
}

bool WritePng(const RgbaImage& image, const std::string& path, std::string& error) {
    if (image.Width() <= 0 || image.Height() <= 0) {
        error = "cannot write an empty picture to '" + path + "'";
        return false;
    }
    // The last argument is the row stride in bytes; rows are packed without padding.
    if (!stbi_write_png(path.c_str(), image.Width(), image.Height(), 4, image.Pixels().data(), image.Width() * 4)) {
        error = "could not write the PNG file '" + path + "'";
        return false;
    }
    return true;
}

bool ReadPng(const std::string& path, RgbaImage& out, std::string& error) {
    int w = 0, h = 0, n = 0;
    // A picture larger than this is not one of ours.
    if (stbi_info(path.c_str(), &w, &h, &n) && (w > 8192 || h > 8192)) {
        error = "the PNG file '" + path + "' is too large (" + std::to_string(w) + "x" + std::to_string(h) + ")";
        return false;
    }
    // Asking for 4 channels makes stb expand grey or RGB files, so the buffer is w * h * 4 bytes
    // whatever n reports.
    uint8_t* data = stbi_load(path.c_str(), &w, &h, &n, 4);
    if (!data) {
        error = "could not read the PNG file '" + path + "': " + (stbi_failure_reason() ? stbi_failure_reason() : "unknown");
        return false;
    }
    out.Reset(w, h, {0, 0, 0, 0});
    std::copy(data, data + size_t(w) * size_t(h) * 4, out.Pixels().begin());
    stbi_image_free(data);
    return true;
}

double DifferingPixelShare(const RgbaImage& a, const RgbaImage& b, int channelTolerance) {
    if (a.Width() != b.Width() || a.Height() != b.Height()) return 1.0;
    size_t n = size_t(a.Width()) * size_t(a.Height());
    if (n == 0) return 0.0;
    size_t differing = 0;
    const auto& pa = a.Pixels();
    const auto& pb = b.Pixels();
    for (size_t i = 0; i < n; ++i) {
        int worst = 0;
        // The worst channel decides, alpha included: with a tolerance of 2, a difference of 2
        // still matches and 3 counts.
        for (int c = 0; c < 4; ++c) worst = std::max(worst, std::abs(int(pa[i * 4 + c]) - int(pb[i * 4 + c])));
        if (worst > channelTolerance) ++differing;
    }
    return double(differing) / double(n);
}

}  // namespace Engine::Render
