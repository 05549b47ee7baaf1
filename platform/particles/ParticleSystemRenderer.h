#pragma once
// Draws the particle system on its object: one quad per live particle, the material's "_MainTex"
// (plain white without one) tinted by the particle's colour, the texture-sheet cell of its frame.
// Renderers draw in ascending sortingOrder (ties: the order given). The target is any pixel
// space the caller maps world space into (origin top-left, y down). Main thread only.
#include <span>
#include <vector>

#include <glm/mat4x4.hpp>

#include "platform/assets/Material.h"
#include "platform/engine/Component.h"
#include "platform/render/DrawList.h"
#include "platform/render/ParticleMesh.h"

namespace Engine {

class ParticleSystem;

class ParticleSystemRenderer final : public Behaviour {
public:
    std::string_view TypeName() const override { return "Engine.ParticleSystemRenderer"; }

    Ref<Material> material() const { return _material; }
    void SetMaterial(Ref<Material> m) { _material = std::move(m); }
    int sortingOrder() const { return _sortingOrder; }
    void SetSortingOrder(int order) { _sortingOrder = order; }

    // The system on the same object, or null.
    ParticleSystem* system() const;
    // Quads for the live particles; particle size in world units times the map's x scale.
    std::vector<Render::ParticleQuad> BuildQuads(const glm::mat4& worldToTarget) const;
    // The same into `out` (cleared), reusing its storage.
    void BuildQuads(const glm::mat4& worldToTarget, std::vector<Render::ParticleQuad>& out) const;
    // Appends the quads (nothing when disabled, inactive or without a system).
    void Draw(Render::DrawList& list, const glm::mat4& worldToTarget, const Render::ClipRect& clip) const;
    // Draws every renderer still alive, in draw order.
    static void DrawInOrder(std::span<const Ref<ParticleSystemRenderer>> renderers, Render::DrawList& list,
                            const glm::mat4& worldToTarget, const Render::ClipRect& clip);

    void CopyAuthoredFields(const Component& source) override;

private:
    Ref<Material> _material;
    int _sortingOrder = 0;
};

}  // namespace Engine
