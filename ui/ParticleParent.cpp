/*
 * Keeps two parallel lists, particle systems and their renderers, and passes play, stop and
 * sorting calls on to them. Each public call runs Collect first; it walks the subtree once and
 * then reuses the lists, so nodes added later are missed until Refresh.
 */
#include "ui/ParticleParent.h"

#include "platform/engine/GameObject.h"

namespace Kelo {

void ParticleParent::Walk(Engine::GameObject& node, bool root) {
    if (_systems.size() >= kMaxSystems) return;
    // The root flag lets the starting node through, since it carries this component itself.
    if (!root && node.GetComponent<ParticleParent>()) return;  // a nested group of its own
    for (auto* s : node.GetComponents<Engine::ParticleSystem>()) {
        if (_systems.size() >= kMaxSystems) return;
        _systems.emplace_back(s);
        // Added even when the node has no renderer, which keeps index i of both lists on the same
        // system.
        _renderers.emplace_back(node.GetComponent<Engine::ParticleSystemRenderer>());
    }
    for (size_t i = 0; i < node.ChildCount(); ++i) Walk(node.Child(i), false);
}

void ParticleParent::Collect() {
    if (_collected) return;
    _collected = true;
    _systems.clear();
    _renderers.clear();
    Walk(gameObject(), true);
}

void ParticleParent::Refresh() {
    _collected = false;
    Collect();
}

std::vector<Engine::ParticleSystem*> ParticleParent::systems() {
    Collect();
    std::vector<Engine::ParticleSystem*> out;
    for (auto& s : _systems)
        if (auto* p = s.Get()) out.push_back(p);
    return out;
}

void ParticleParent::Play() {
    Collect();
    for (auto& s : _systems)
        if (auto* p = s.Get()) p->Play();
}

void ParticleParent::Stop() {
    Collect();
    for (auto& s : _systems)
        if (auto* p = s.Get()) p->Stop();
}

void ParticleParent::Replay() {
    Stop();
    Play();
}

void ParticleParent::SetRenderersLayer(int layerOrder) {
    Collect();
    for (auto& r : _renderers)
        if (auto* p = r.Get()) p->SetSortingOrder(layerOrder);
}

}  // namespace Kelo
