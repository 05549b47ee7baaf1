/*
 * Rasterises indexed triangles into an RGBA picture by testing pixel centres against the three
 * edges. Render takes the commands in order and passes index triples to DrawTriangle, which
 * settles the winding, limits the pixel loop to triangle, clip and target, and then stores a fixed
 * colour or sends a shaded one through Blend. Blending reads what earlier triangles left behind,
 * so command and index order decide the picture.
 */
#include "platform/render/SoftwareRenderer.h"

#include <algorithm>
#include <cmath>

namespace Engine::Render {

namespace {

struct Sampler {
    const TextureView& tex;
    // Bilinear, clamped to the edge; no texture reads white.
    glm::vec4 operator()(float u, float v) const {
        if (!tex.rgba || tex.width <= 0 || tex.height <= 0) return {1, 1, 1, 1};
        // Texel centres lie at half positions, hence the shift: with width 4, u = 0.5 gives x =
        // 1.5, an even mix of texels 1 and 2.
        float x = u * float(tex.width) - 0.5f, y = v * float(tex.height) - 0.5f;
        float fx = std::floor(x), fy = std::floor(y);
        float tx = x - fx, ty = y - fy;
        int x0 = std::clamp(int(fx), 0, tex.width - 1), x1 = std::clamp(int(fx) + 1, 0, tex.width - 1);
        int y0 = std::clamp(int(fy), 0, tex.height - 1), y1 = std::clamp(int(fy) + 1, 0, tex.height - 1);
        auto px = [&](int xx, int yy) {
            const uint8_t* p = tex.rgba + (size_t(yy) * size_t(tex.width) + size_t(xx)) * 4;
            return glm::vec4(p[0], p[1], p[2], p[3]);
        };
        glm::vec4 top = px(x0, y0) * (1 - tx) + px(x1, y0) * tx;
        glm::vec4 bottom = px(x0, y1) * (1 - tx) + px(x1, y1) * tx;
        return (top * (1 - ty) + bottom * ty) * (1.0f / 255.0f);
    }
};

// Cross product of a->b and a->p, twice the signed area of the triangle a, b, p. With y down, it
// is positive when the three run clockwise on screen.
inline float Edge(const glm::vec2& a, const glm::vec2& b, float px, float py) {
    return (b.x - a.x) * (py - a.y) - (b.y - a.y) * (px - a.x);
}

// Colours are stored unmultiplied, so the mix is divided by the resulting alpha: white at alpha
// 0.5 over a transparent pixel stays 255 in colour and gets alpha 128.
void Blend(uint8_t* d, const glm::vec4& s) {
    float a = std::clamp(s.a, 0.0f, 1.0f);
    if (a <= 0) return;
    float ia = 1 - a;
    float da = d[3] / 255.0f;
    float outA = a + da * ia;
    for (int c = 0; c < 3; ++c) {
        float dc = d[c] / 255.0f;
        float oc = outA > 0 ? (std::clamp(s[c], 0.0f, 1.0f) * a + dc * da * ia) / outA : 0;
        d[c] = static_cast<uint8_t>(oc * 255.0f + 0.5f);
    }
    d[3] = static_cast<uint8_t>(outA * 255.0f + 0.5f);
}

// Whether pixel centres exactly on the edge a->b belong to the triangle: one of two triangles that
// share an edge takes them (the edge runs the other way in the other), so none is drawn twice.
inline bool Inclusive(const glm::vec2& a, const glm::vec2& b) {
    // With the winding DrawTriangle settles on, these are the right-hand edges (running down) and
    // flat bottom edges (running left).
    float dy = b.y - a.y, dx = b.x - a.x;
    return dy > 0 || (dy == 0 && dx < 0);
}

void DrawTriangle(const Vertex& v0, const Vertex& v1In, const Vertex& v2In, const TextureView& tex, const ClipRect& clip,
                  RgbaImage& target) {
    float area = Edge(v0.position, v1In.position, v2In.position.x, v2In.position.y);
    if (std::fabs(area) < 1e-8f) return;
    // One winding for every triangle, so the edge rule means the same for all.
    const Vertex& v1 = area > 0 ? v1In : v2In;
    const Vertex& v2 = area > 0 ? v2In : v1In;
    area = std::fabs(area);
    // Each flag is numbered after the vertex opposite its edge, as are e0..e2 and the weights
    // below.
    bool in0 = Inclusive(v1.position, v2.position), in1 = Inclusive(v2.position, v0.position),
         in2 = Inclusive(v0.position, v1.position);
    float minX = std::min({v0.position.x, v1.position.x, v2.position.x});
    float maxX = std::max({v0.position.x, v1.position.x, v2.position.x});
    float minY = std::min({v0.position.y, v1.position.y, v2.position.y});
    float maxY = std::max({v0.position.y, v1.position.y, v2.position.y});
    // A pixel is inside the clip when its centre is: an edge at 2.5 starts at pixel 2 here but
    // ends before pixel 2 as x1, so clips that touch share no pixel.
    int x0 = std::max({int(std::floor(minX)), int(std::ceil(clip.x0 - 0.5f)), 0});
    int x1 = std::min({int(std::ceil(maxX)), int(std::ceil(clip.x1 - 0.5f)), target.Width()});
    int y0 = std::max({int(std::floor(minY)), int(std::ceil(clip.y0 - 0.5f)), 0});
    int y1 = std::min({int(std::ceil(maxY)), int(std::ceil(clip.y1 - 0.5f)), target.Height()});
    if (x0 >= x1 || y0 >= y1) return;
    float inv = 1.0f / area;
    Sampler sample{tex};
    const bool textured = tex.rgba && tex.width > 0 && tex.height > 0;
    const bool flat = v0.color == v1.color && v1.color == v2.color;
    // Plain colour needs no interpolation; opaque plain colour needs no blending either.
    const bool opaqueFill = !textured && flat && v0.color.a >= 1.0f;
    uint8_t fill[4] = {};
    if (opaqueFill)
        for (int c = 0; c < 4; ++c) fill[c] = static_cast<uint8_t>(std::clamp(v0.color[c], 0.0f, 1.0f) * 255.0f + 0.5f);
    // Edge values step by a constant along a row: e(x + 1) = e(x) - dy.
    const float dy0 = v2.position.y - v1.position.y, dy1 = v0.position.y - v2.position.y, dy2 = v1.position.y - v0.position.y;
    uint8_t* pixels = target.Pixels().data();
    for (int y = y0; y < y1; ++y) {
        // Edge values are computed afresh for each row, so stepping error cannot build up from one
        // row to the next.
        float py = float(y) + 0.5f, px0 = float(x0) + 0.5f;
        float e0 = Edge(v1.position, v2.position, px0, py);
        float e1 = Edge(v2.position, v0.position, px0, py);
        float e2 = Edge(v0.position, v1.position, px0, py);
        uint8_t* row = pixels + (size_t(y) * size_t(target.Width()) + size_t(x0)) * 4;
        // The edge values and the row pointer advance in the loop header, so the `continue`s below
        // keep them in step with x.
        for (int x = x0; x < x1; ++x, e0 -= dy0, e1 -= dy1, e2 -= dy2, row += 4) {
            if (e0 < 0 || e1 < 0 || e2 < 0) continue;
            if ((e0 == 0 && !in0) || (e1 == 0 && !in1) || (e2 == 0 && !in2)) continue;
            if (opaqueFill) {
                row[0] = fill[0]; row[1] = fill[1]; row[2] = fill[2]; row[3] = fill[3];
                continue;
            }
            // Dividing by the area turns edge values into vertex weights; the third is the
            // remainder, so they sum to one.
            float w0 = e0 * inv, w1 = e1 * inv, w2 = 1 - w0 - w1;
            glm::vec4 color = flat ? v0.color : v0.color * w0 + v1.color * w1 + v2.color * w2;
            if (textured) {
                glm::vec2 uv = v0.uv * w0 + v1.uv * w1 + v2.uv * w2;
                color *= sample(uv.x, uv.y);
            }
            Blend(row, color);
        }
    }
}

}  // namespace

void SoftwareRenderer::Render(const DrawList& list, RgbaImage& target) const {
    for (const DrawCmd& cmd : list.commands) {
        // The range is cut to the index list and an incomplete last triple is dropped: 7 indices
        // draw two triangles.
        uint32_t end = std::min<uint32_t>(cmd.indexOffset + cmd.indexCount, uint32_t(list.indices.size()));
        for (uint32_t i = cmd.indexOffset; i + 2 < end + 0u && i + 2 < list.indices.size(); i += 3) {
            uint32_t a = list.indices[i], b = list.indices[i + 1], c = list.indices[i + 2];
            if (a >= list.vertices.size() || b >= list.vertices.size() || c >= list.vertices.size()) continue;
            DrawTriangle(list.vertices[a], list.vertices[b], list.vertices[c], cmd.texture, cmd.clip, target);
        }
    }
}

}  // namespace Engine::Render
