/*
 * Reads and assigns the draw orders of a subtree's renderers. RecordRenderer takes a snapshot
 * sorted by the orders it finds, and SortRenderer spreads that snapshot over the current layer's
 * band. SetLayer only does the second step, so RecordRenderer has to run first, and again when
 * renderers are added.
 */
#include "ui/OrderCtrl.h"

#include <algorithm>

#include "platform/engine/Debug.h"
#include "platform/engine/GameObject.h"
#include "platform/engine/Transform.h"
#include "platform/particles/ParticleSystemRenderer.h"
#include "platform/ui/Canvas.h"

namespace Kelo {

using namespace Engine;

std::optional<int> OrderCtrl::OrderOf(const Component& c) {
    if (auto* canvas = dynamic_cast<const Canvas*>(&c)) return canvas->sortingOrder();
    if (auto* r = dynamic_cast<const ParticleSystemRenderer*>(&c)) return r->sortingOrder();
    return std::nullopt;
}

bool OrderCtrl::SetOrderOf(Component& c, int order) {
    if (auto* canvas = dynamic_cast<Canvas*>(&c)) {
        canvas->SetSortingOrder(order);
        return true;
    }
    if (auto* r = dynamic_cast<ParticleSystemRenderer*>(&c)) {
        r->SetSortingOrder(order);
        return true;
    }
    return false;
}

namespace {

bool IsRenderer(const Component& c) {
    // A canvas that does not override sorting is not collected, but one listed in ignoreRender
    // still counts, because OrderOf does not look at this flag.
    if (auto* canvas = dynamic_cast<const Canvas*>(&c)) return canvas->overrideSorting();
    return dynamic_cast<const ParticleSystemRenderer*>(&c) != nullptr;
}

// Hierarchy order: an object's renderers, then its children's, depth first.
void Collect(Transform& t, std::vector<Component*>& out, bool& truncated) {
    GameObject& go = t.gameObject();
    // An inactive object ends the descent, so its whole subtree is left out.
    if (!go.activeInHierarchy()) return;
    for (Component* c : go.GetComponents<Component>()) {
        if (!IsRenderer(*c)) continue;
        // The flag is set on meeting one renderer beyond the limit, so exactly kMaxRenderers give
        // no warning. Ignored renderers count towards the limit too, since they are removed only
        // afterwards.
        if (out.size() >= OrderCtrl::kMaxRenderers) {
            truncated = true;
            return;
        }
        out.push_back(c);
    }
    for (size_t i = 0; i < t.childCount() && !truncated; ++i) Collect(t.GetChild(i), out, truncated);
}

// Saturates the 64-bit result, so large field values do not wrap when converted to int.
int64_t Clamped(int64_t v) { return std::clamp<int64_t>(v, INT32_MIN, INT32_MAX); }

}  // namespace

void OrderCtrl::RecordRenderer() {
    std::vector<Component*> found;
    bool truncated = false;
    Collect(transform(), found, truncated);
    if (truncated)
        Debug::LogWarning("[UI] OrderCtrl on '" + gameObject().Name() + "': more than " +
                          std::to_string(kMaxRenderers) + " renderers, the rest left out");
    std::erase_if(found, [this](Component* c) {
        return std::any_of(ignoreRender.begin(), ignoreRender.end(), [c](const Ref<Component>& r) { return r.Get() == c; });
    });
    // Dereferencing the order is valid because IsRenderer lets through only the two kinds OrderOf
    // knows.
    std::stable_sort(found.begin(), found.end(), [](Component* a, Component* b) { return *OrderOf(*a) < *OrderOf(*b); });
    _renders.clear();
    _orders.clear();
    for (Component* c : found) {
        _renders.emplace_back(c);
        _orders.push_back(*OrderOf(*c));
    }
    _ignOrders.clear();
    for (const auto& r : ignoreRender)
        if (r)
            if (auto o = OrderOf(*r)) _ignOrders.push_back(*o);
}

void OrderCtrl::SortRenderer() {
    const int64_t step = int64_t(space) + 1;
    // The index also counts destroyed entries, which is how the others keep their places. With
    // layer 2, maxOrder 50, offset 0 and space 1 the orders run 100, 102, 104.
    for (size_t i = 0; i < _renders.size(); ++i)
        if (Component* c = _renders[i].Get())
            SetOrderOf(*c, int(Clamped(int64_t(offset) + int64_t(layer) * maxOrder + int64_t(i) * step)));
    // Dead entries and components without a draw order must go before the sort, which dereferences
    // both.
    std::erase_if(ignoreRender, [](const Ref<Component>& r) { return !r || !OrderOf(*r); });
    std::stable_sort(ignoreRender.begin(), ignoreRender.end(),
                     [](const Ref<Component>& a, const Ref<Component>& b) { return *OrderOf(*a) < *OrderOf(*b); });
    // The defaults give 50 * 21 = 1050, just past layer 20's band of 1000 to 1049 at offset 0.
    const int64_t top = int64_t(maxOrder) * (int64_t(maxLayer) + 1);
    for (size_t i = 0; i < ignoreRender.size(); ++i)
        SetOrderOf(*ignoreRender[i], int(Clamped(top + int64_t(i) * step)));
}

void OrderCtrl::SetLayer(int value) {
    layer = value;
    SortRenderer();
}

void OrderCtrl::CopyAuthoredFields(const Component& source) {
    // The recorded renderers and ignoreRender are not copied, so the copy needs its own
    // RecordRenderer call.
    if (auto* o = dynamic_cast<const OrderCtrl*>(&source)) {
        layer = o->layer;
        maxOrder = o->maxOrder;
        maxLayer = o->maxLayer;
        space = o->space;
        offset = o->offset;
    }
}

}  // namespace Kelo
