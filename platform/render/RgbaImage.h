#pragma once
// An 8-bit RGBA picture in memory, rows from the top: the software renderer's target.
#include <cstdint>
#include <string>
#include <vector>

#include <glm/vec4.hpp>

#include "platform/render/DrawList.h"

namespace Engine::Render {

class RgbaImage {
public:
    RgbaImage() = default;
    RgbaImage(int width, int height);

    int Width() const { return _width; }
    int Height() const { return _height; }
    const std::vector<uint8_t>& Pixels() const { return _pixels; }
    std::vector<uint8_t>& Pixels() { return _pixels; }
    // Resizes (contents undefined afterwards) and fills with `color` (0..1).
    void Reset(int width, int height, glm::vec4 color);
    void Fill(glm::vec4 color);
    // The pixel at (x, y) as four bytes; x, y must be inside.
    const uint8_t* At(int x, int y) const { return &_pixels[(size_t(y) * size_t(_width) + size_t(x)) * 4]; }
    TextureView View() const { return {_pixels.data(), _width, _height}; }

private:
    int _width = 0;
    int _height = 0;
    std::vector<uint8_t> _pixels;
};

// PNG files through stb. Both return false with `error` naming the file and the reason.
bool WritePng(const RgbaImage& image, const std::string& path, std::string& error);
bool ReadPng(const std::string& path, RgbaImage& out, std::string& error);

// Compares two pictures channel by channel: the share of pixels whose largest channel difference
// exceeds `channelTolerance` (0..255). Pictures of different sizes differ in every pixel (1.0).
double DifferingPixelShare(const RgbaImage& a, const RgbaImage& b, int channelTolerance);

}  // namespace Engine::Render
