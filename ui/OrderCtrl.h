#pragma once
// Gives the renderers below a node draw orders in bands: each layer owns `maxOrder` orders, and
// the renderers listed as ignored go above every layer. The renderers are the engine's kinds with
// a draw order: canvases that override sorting and particle renderers.
#include <optional>
#include <vector>

#include "platform/engine/Component.h"

namespace Kelo {

class OrderCtrl final : public Engine::Behaviour {
public:
    static constexpr size_t kMaxRenderers = 10000;
    std::string_view TypeName() const override { return "Kelo.OrderCtrl"; }

    int layer = 0;
    int maxOrder = 50;
    int maxLayer = 20;
    int space = 0;
    int offset = 0;
    std::vector<Engine::Ref<Engine::Component>> ignoreRender;

    // Collects the renderers of the active objects below (this one included), minus the ignored
    // ones, sorted by their draw order; equal orders keep hierarchy order. At most kMaxRenderers.
    void RecordRenderer();
    // Orders the recorded renderers from this layer's band and the ignored ones above every
    // layer. Renderers destroyed since are skipped; the others keep their places.
    void SortRenderer();
    void SetLayer(int value);

    const std::vector<Engine::Ref<Engine::Component>>& renders() const { return _renders; }
    const std::vector<int>& orders() const { return _orders; }
    const std::vector<int>& ignOrders() const { return _ignOrders; }

    // The draw order of a renderer kind, none for any other component.
    static std::optional<int> OrderOf(const Engine::Component& c);
    static bool SetOrderOf(Engine::Component& c, int order);

    void CopyAuthoredFields(const Engine::Component& source) override;

private:
    std::vector<Engine::Ref<Engine::Component>> _renders;
    std::vector<int> _orders, _ignOrders;
};

}  // namespace Kelo
