#pragma once
// What the renderer consumes and nothing else: one vertex and index buffer per frame and a list of
// commands, each a texture, a clip rectangle and an index range. Coordinates are target pixels
// with the origin at the top-left corner and y growing downwards.
#include <cstdint>
#include <vector>

#include <glm/vec2.hpp>
#include <glm/vec4.hpp>

namespace Engine::Render {

struct Vertex {
    glm::vec2 position{0, 0};
    glm::vec2 uv{0, 0};
    glm::vec4 color{1, 1, 1, 1};  // straight (not premultiplied) alpha, 0..1
};

// RGBA8 pixels, rows from the top. No pixels means plain white (untextured geometry).
struct TextureView {
    const uint8_t* rgba = nullptr;
    int width = 0;
    int height = 0;
    bool operator==(const TextureView& o) const { return rgba == o.rgba && width == o.width && height == o.height; }
};

// Pixels with x0 <= x < x1 and y0 <= y < y1 are drawn.
struct ClipRect {
    float x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    bool operator==(const ClipRect&) const = default;
};

struct DrawCmd {
    TextureView texture;
    ClipRect clip;
    uint32_t indexOffset = 0;
    uint32_t indexCount = 0;  // a multiple of three: triangles
};

struct DrawList {
    std::vector<Vertex> vertices;
    std::vector<uint32_t> indices;
    std::vector<DrawCmd> commands;

    void Clear();
    // Appends triangles whose indices are relative to `vertices`; joins the last command when it has
    // the same texture and clip.
    void Add(const TextureView& texture, const ClipRect& clip, const Vertex* vertices, size_t vertexCount,
             const uint32_t* indices, size_t indexCount);
    // For geometry written straight into `vertices` and `indices` (absolute indices): draws the
    // index range from `indexOffset` to the end, joined to the last command as Add does.
    void AddCommand(const TextureView& texture, const ClipRect& clip, uint32_t indexOffset);
};

}  // namespace Engine::Render
