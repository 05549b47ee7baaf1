/*
 * Turns the live particles of the system on the same object into pixel-space quads and appends
 * them to a draw list. DrawInOrder sorts the renderers and calls Draw on each, Draw looks up the
 * texture and has BuildQuads refill one shared scratch list, and that list goes to the draw list
 * in a single call. Nothing is cached between frames, so each draw reads the particles as they
 * stand.
 */
#include "platform/particles/ParticleSystemRenderer.h"

#include <algorithm>

#include <glm/geometric.hpp>

#include "platform/engine/GameObject.h"
#include "platform/engine/Transform.h"
#include "platform/particles/ParticleSystem.h"

namespace Engine {

ParticleSystem* ParticleSystemRenderer::system() const { return gameObject().GetComponent<ParticleSystem>(); }

std::vector<Render::ParticleQuad> ParticleSystemRenderer::BuildQuads(const glm::mat4& worldToTarget) const {
    std::vector<Render::ParticleQuad> quads;
    BuildQuads(worldToTarget, quads);
    return quads;
}

void ParticleSystemRenderer::BuildQuads(const glm::mat4& worldToTarget, std::vector<Render::ParticleQuad>& quads) const {
    quads.clear();
    const ParticleSystem* ps = system();
    if (!ps) return;
    const bool local = ps->simulationSpace == SimulationSpace::Local;
    // The rightmost matrix applies first: local particles go through the object's transform and
    // then the map, while world particles need only the map.
    const glm::mat4 toTarget = local ? worldToTarget * transform().localToWorldMatrix() : worldToTarget;
    // The length of the map's x column is the pixel count of one world unit, even under rotation:
    // a column of (0, 50, 0) still gives 50. The object's own scale does not enter it.
    const float pixelsPerUnit = glm::length(glm::vec3(worldToTarget[0]));
    quads.reserve(ps->particles().size());
    for (const Particle& p : ps->particles()) {
        glm::vec4 at = toTarget * glm::vec4(p.position, 1);
        Render::ParticleQuad q;
        q.center = {at.x, at.y};
        q.size = p.size * pixelsPerUnit;
        q.rotation = p.rotation;
        q.color = p.color;
        q.uvRect = ps->FrameRect(ps->textureSheet.enabled ? ps->FrameOf(p) : 0);
        quads.push_back(q);
    }
}

void ParticleSystemRenderer::Draw(Render::DrawList& list, const glm::mat4& worldToTarget,
                                  const Render::ClipRect& clip) const {
    if (!isActiveAndEnabled()) return;
    Render::TextureView texture;
    if (_material)
        if (Ref<Texture2D> tex = _material->GetTexture("_MainTex"))
            texture = {tex->Pixels().data(), tex->Width(), tex->Height()};
    // Main thread only, so one scratch list serves every renderer and frame.
    static std::vector<Render::ParticleQuad> quads;
    BuildQuads(worldToTarget, quads);
    Render::AppendParticleQuads(list, texture, clip, quads);
}

void ParticleSystemRenderer::DrawInOrder(std::span<const Ref<ParticleSystemRenderer>> renderers,
                                         Render::DrawList& list, const glm::mat4& worldToTarget,
                                         const Render::ClipRect& clip) {
    std::vector<ParticleSystemRenderer*> live;
    for (const auto& r : renderers)
        if (r) live.push_back(r.Get());
    // Stable, so that renderers with equal orders keep the sequence the caller gave; a plain sort
    // could swap them.
    std::stable_sort(live.begin(), live.end(),
                     [](const auto* a, const auto* b) { return a->sortingOrder() < b->sortingOrder(); });
    for (auto* r : live) r->Draw(list, worldToTarget, clip);
}

void ParticleSystemRenderer::CopyAuthoredFields(const Component& source) {
    if (auto* s = dynamic_cast<const ParticleSystemRenderer*>(&source)) {
        _material = s->_material;
        _sortingOrder = s->_sortingOrder;
    }
}

}  // namespace Engine
