// Draw orders in bands below a node: recording sorts by the current order (ties in hierarchy
// order), sorting gives each layer its band and the ignored renderers the band above all layers,
// and renderers destroyed in between are skipped.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/particles/ParticleSystemRenderer.h"
#include "platform/ui/Canvas.h"
#include "tests/uicontrols/UiControlsFixture.h"
#include "ui/OrderCtrl.h"

using namespace Engine;
using namespace Kelo;

namespace {

class Orders : public KeloTest::UiControlsTest {
protected:
    ParticleSystemRenderer& Particles(const char* name, GameObject& parent, int order) {
        auto& r = GameObject::Create(name, &parent).AddComponent<ParticleSystemRenderer>();
        r.SetSortingOrder(order);
        return r;
    }
    Canvas& SubCanvas(const char* name, GameObject& parent, int order, bool overrides) {
        auto& go = GameObject::Create(name, &parent);
        go.AddComponent<RectTransform>();
        auto& c = go.AddComponent<Canvas>();
        c.SetOverrideSorting(overrides);
        c.SetSortingOrder(order);
        return c;
    }
    static std::vector<std::string> Names(const OrderCtrl& o) {
        std::vector<std::string> out;
        for (const auto& r : o.renders()) out.push_back(r ? r->gameObject().Name() : "<destroyed>");
        return out;
    }
    static std::vector<int> Current(const std::vector<Component*>& cs) {
        std::vector<int> out;
        for (auto* c : cs) out.push_back(*OrderCtrl::OrderOf(*c));
        return out;
    }
};

TEST_F(Orders, RecordSortsStablyAndLayersGiveBands) {
    auto& root = GameObject::Create("Root");
    auto& ctrl = root.AddComponent<OrderCtrl>();
    auto& a = Particles("A", root, 5);
    auto& b = SubCanvas("B", root, 5, true);
    auto& c = Particles("C", root, 1);
    Particles("Off", root, 0).gameObject().SetActive(false);  // inactive: left out
    SubCanvas("Plain", root, 0, false);                        // draws in its parent's order: not a renderer
    auto& e = GameObject::Create("E", &root);
    auto& f = Particles("F", e, 5);
    auto& g = Particles("G", root, 9);
    auto& h = Particles("H", root, 3);
    ctrl.ignoreRender = {Ref<Component>(&g), Ref<Component>(&h)};

    ctrl.RecordRenderer();
    EXPECT_EQ(Names(ctrl), (std::vector<std::string>{"C", "A", "B", "F"}));  // equal orders: hierarchy order
    EXPECT_EQ(ctrl.orders(), (std::vector<int>{1, 5, 5, 5}));
    EXPECT_EQ(ctrl.ignOrders(), (std::vector<int>{9, 3}));

    struct Case {
        int layer, maxOrder, maxLayer, space, offset;
        std::vector<int> recorded;  // C, A, B, F
        std::vector<int> ignored;   // H, G (H is below G)
    };
    const Case cases[] = {
        {2, 50, 20, 0, 0, {100, 101, 102, 103}, {1050, 1051}},
        {1, 10, 3, 1, 5, {15, 17, 19, 21}, {40, 42}},
        {0, 50, 20, 0, -3, {-3, -2, -1, 0}, {1050, 1051}},
    };
    std::vector<Component*> recorded = {&c, &a, &b, &f}, ignored = {&h, &g};
    for (const auto& k : cases) {
        ctrl.maxOrder = k.maxOrder;
        ctrl.maxLayer = k.maxLayer;
        ctrl.space = k.space;
        ctrl.offset = k.offset;
        ctrl.SetLayer(k.layer);
        std::string what = "layer " + std::to_string(k.layer) + ", maxOrder " + std::to_string(k.maxOrder);
        EXPECT_EQ(Current(recorded), k.recorded) << what;
        EXPECT_EQ(Current(ignored), k.ignored) << what;
        EXPECT_EQ(ctrl.layer, k.layer) << what;
    }
}

TEST_F(Orders, DestroyedRenderersAreSkippedAndTheOthersKeepTheirPlaces) {
    auto& root = GameObject::Create("Root");
    auto& ctrl = root.AddComponent<OrderCtrl>();
    auto& a = Particles("A", root, 0);
    auto& b = Particles("B", root, 1);
    auto& c = Particles("C", root, 2);
    auto& g = Particles("G", root, 0);
    auto& h = Particles("H", root, 1);
    ctrl.ignoreRender = {Ref<Component>(&g), Ref<Component>(&h)};
    ctrl.RecordRenderer();
    DestroyImmediate(&b.gameObject());
    DestroyImmediate(&g.gameObject());
    ctrl.SetLayer(2);
    EXPECT_EQ(Names(ctrl), (std::vector<std::string>{"A", "<destroyed>", "C"}));
    EXPECT_EQ(a.sortingOrder(), 100);
    EXPECT_EQ(c.sortingOrder(), 102);
    EXPECT_EQ(h.sortingOrder(), 1050);  // the only ignored one left
    ASSERT_EQ(ctrl.ignoreRender.size(), 1u);

    // Recording again forgets the destroyed one; huge settings saturate instead of wrapping.
    ctrl.RecordRenderer();
    EXPECT_EQ(Names(ctrl), (std::vector<std::string>{"A", "C"}));
    ctrl.maxOrder = 1 << 30;
    ctrl.SetLayer(1 << 20);
    EXPECT_EQ(a.sortingOrder(), INT32_MAX);
}

}  // namespace
