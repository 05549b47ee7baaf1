/*
 * Turns widget colours and meshes into the two forms in use: floats into 8-bit channels, and a
 * finished widget mesh into the canvas's vertex and index arrays.
 */
#include "ui/WidgetMesh.h"

#include <algorithm>
#include <cmath>

namespace Kelo {

Color32 ToColor32(const Engine::Color& c) {
    auto channel = [](float v) {
        // The negated test also catches NaN, which lround could not turn into a defined value.
        if (!(v > 0)) return uint8_t{0};
        return static_cast<uint8_t>(std::lround(std::min(v, 1.0f) * 255.0f));
    };
    return {channel(c.r), channel(c.g), channel(c.b), channel(c.a)};
}

void ToCanvasMesh(const WidgetMesh& from, Engine::UIMesh& to) {
    to.Clear();
    to.vertices.reserve(from.vertices.size());
    for (const auto& v : from.vertices)
        to.vertices.push_back({v.position, Engine::Color(v.color) / 255.0f, {v.uv.x, 1.0f - v.uv.y}});
    to.indices.assign(from.triangles.begin(), from.triangles.end());
}

}  // namespace Kelo
