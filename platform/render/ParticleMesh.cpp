#include "platform/render/ParticleMesh.h"

#include <cmath>

namespace Engine::Render {

void AppendParticleQuads(DrawList& list, const TextureView& texture, const ClipRect& clip,
                         std::span<const ParticleQuad> quads) {
    if (quads.empty()) return;
    // Written straight into the list: a frame of particles copies nothing and allocates only
    // when the list grows past what it held before.
    const auto base = static_cast<uint32_t>(list.vertices.size());
    const auto offset = static_cast<uint32_t>(list.indices.size());
    list.vertices.resize(base + quads.size() * 4);
    list.indices.resize(offset + quads.size() * 6);
    Vertex* v = list.vertices.data() + base;
    uint32_t* idx = list.indices.data() + offset;
    constexpr float kDegToRad = 3.14159265358979f / 180.0f;
    uint32_t b = base;
    for (const auto& q : quads) {
        float h = q.size * 0.5f;
        // y grows downwards on the target, so an anticlockwise turn negates the angle
        float c = std::cos(-q.rotation * kDegToRad), s = std::sin(-q.rotation * kDegToRad);
        auto corner = [&](float x, float y) { return q.center + glm::vec2(x * c - y * s, x * s + y * c); };
        const glm::vec4& r = q.uvRect;
        v[0] = {corner(-h, -h), {r.x, r.y}, q.color};
        v[1] = {corner(h, -h), {r.x + r.z, r.y}, q.color};
        v[2] = {corner(h, h), {r.x + r.z, r.y + r.w}, q.color};
        v[3] = {corner(-h, h), {r.x, r.y + r.w}, q.color};
        v += 4;
        idx[0] = b, idx[1] = b + 1, idx[2] = b + 2, idx[3] = b + 2, idx[4] = b + 3, idx[5] = b;
        idx += 6;
        b += 4;
    }
    list.AddCommand(texture, clip, offset);
}

}  // namespace Engine::Render
