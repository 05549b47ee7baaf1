#pragma once
// Plays, stops and orders every particle effect below a node: the systems of the subtree, depth
// first in child order, collected on first use. A child subtree that has its own ParticleParent
// is its own group and is left out. Systems destroyed since are skipped.
#include <vector>

#include "platform/engine/Component.h"
#include "platform/particles/ParticleSystem.h"
#include "platform/particles/ParticleSystemRenderer.h"

namespace Kelo {

class ParticleParent final : public Engine::Behaviour {
public:
    static constexpr size_t kMaxSystems = 4096;  // the collection walk stops there
    std::string_view TypeName() const override { return "Kelo.ParticleParent"; }

    void Play();
    void Stop();
    void Replay();
    void SetRenderersLayer(int layerOrder);
    // Collects again (after the subtree changed).
    void Refresh();
    // The live systems of the group, in order.
    std::vector<Engine::ParticleSystem*> systems();

private:
    void Collect();
    void Walk(Engine::GameObject& node, bool root);

    bool _collected = false;
    std::vector<Engine::Ref<Engine::ParticleSystem>> _systems;
    std::vector<Engine::Ref<Engine::ParticleSystemRenderer>> _renderers;  // same order; may be null
};

}  // namespace Kelo
