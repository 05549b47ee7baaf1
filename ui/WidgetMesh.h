#pragma once
// The vertex list a widget builds before it goes to the canvas: positions, 8-bit colours and
// texture coordinates (v from the bottom) in the order the widget adds them, and 0-based
// triangle indices. Tests and scripts (GetMeshData) read it as built.
#include <cstdint>
#include <vector>

#include <glm/vec2.hpp>
#include <glm/vec3.hpp>
#include <glm/vec4.hpp>

#include "platform/ui/Graphic.h"

namespace Kelo {

using Color32 = glm::u8vec4;

struct WidgetVertex {
    glm::vec3 position{0, 0, 0};
    Color32 color{255, 255, 255, 255};
    glm::vec2 uv{0, 0};
};

struct WidgetMesh {
    std::vector<WidgetVertex> vertices;
    std::vector<int32_t> triangles;
    void Clear() {
        vertices.clear();
        triangles.clear();
    }
    void AddTriangle(int32_t a, int32_t b, int32_t c) { triangles.insert(triangles.end(), {a, b, c}); }
};

// Each channel clamped to 0..1, scaled by 255 and rounded (NaN counts as 0).
Color32 ToColor32(const Engine::Color& c);

// The canvas's form of `from`: colours back to 0..1 and v counted from the top.
void ToCanvasMesh(const WidgetMesh& from, Engine::UIMesh& to);

}  // namespace Kelo
