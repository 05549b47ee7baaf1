#include "platform/render/ParticleMesh.h"

#include <cmath>
#include <vector>

namespace Engine::Render {

void AppendParticleQuads(DrawList& list, const TextureView& texture, const ClipRect& clip,
                         std::span<const ParticleQuad> quads) {
    if (quads.empty()) return;
    std::vector<Vertex> v;
    std::vector<uint32_t> idx;
    v.reserve(quads.size() * 4);
    idx.reserve(quads.size() * 6);
    constexpr float kDegToRad = 3.14159265358979f / 180.0f;
    for (const auto& q : quads) {
        float h = q.size * 0.5f;
        // y grows downwards on the target, so an anticlockwise turn negates the angle
        float c = std::cos(-q.rotation * kDegToRad), s = std::sin(-q.rotation * kDegToRad);
        auto corner = [&](float x, float y) { return q.center + glm::vec2(x * c - y * s, x * s + y * c); };
        auto base = static_cast<uint32_t>(v.size());
        const glm::vec4& r = q.uvRect;
        v.push_back({corner(-h, -h), {r.x, r.y}, q.color});
        v.push_back({corner(h, -h), {r.x + r.z, r.y}, q.color});
        v.push_back({corner(h, h), {r.x + r.z, r.y + r.w}, q.color});
        v.push_back({corner(-h, h), {r.x, r.y + r.w}, q.color});
        idx.insert(idx.end(), {base, base + 1, base + 2, base + 2, base + 3, base});
    }
    list.Add(texture, clip, v.data(), v.size(), idx.data(), idx.size());
}

}  // namespace Engine::Render
