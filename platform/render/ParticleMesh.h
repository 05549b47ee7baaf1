#pragma once
// Particles as renderer geometry: one textured quad per particle (centre, size, rotation, colour,
// texture cell), appended to a draw list in target pixels. Nothing here knows particle systems.
#include <span>

#include <glm/vec2.hpp>
#include <glm/vec4.hpp>

#include "platform/render/DrawList.h"

namespace Engine::Render {

struct ParticleQuad {
    glm::vec2 center{0, 0};         // target pixels (origin top-left, y down)
    float size = 0;                 // edge length in pixels
    float rotation = 0;             // degrees, anticlockwise as seen on the target
    glm::vec4 color{1, 1, 1, 1};
    glm::vec4 uvRect{0, 0, 1, 1};   // u, v (from the top), width, height of the texture cell
};

// Four vertices (top-left, top-right, bottom-right, bottom-left) and two triangles per quad, one
// command for them all (joined to the list's last one when texture and clip match).
void AppendParticleQuads(DrawList& list, const TextureView& texture, const ClipRect& clip,
                         std::span<const ParticleQuad> quads);

}  // namespace Engine::Render
