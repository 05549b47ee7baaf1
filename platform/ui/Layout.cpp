/*
 * Places a group's children along one axis and copies the authored layout fields. Arrange collects
 * the active children that take part, shares the length left after padding and spacing among them,
 * then writes anchors, size and position to each. The horizontal and vertical groups use the same
 * code, with the axis chosen by its argument.
 */
#include "platform/ui/Layout.h"

#include <algorithm>

namespace Engine {

void LayoutElement::CopyAuthoredFields(const Component& source) {
    if (auto* e = dynamic_cast<const LayoutElement*>(&source)) {
        ignoreLayout = e->ignoreLayout;
        minWidth = e->minWidth; minHeight = e->minHeight;
        preferredWidth = e->preferredWidth; preferredHeight = e->preferredHeight;
        flexibleWidth = e->flexibleWidth; flexibleHeight = e->flexibleHeight;
    }
}

void LayoutGroup::CopyAuthoredFields(const Component& source) {
    if (auto* g = dynamic_cast<const LayoutGroup*>(&source)) {
        padding = g->padding;
        spacing = g->spacing;
        childForceExpandWidth = g->childForceExpandWidth;
        childForceExpandHeight = g->childForceExpandHeight;
        childControlWidth = g->childControlWidth;
        childControlHeight = g->childControlHeight;
    }
}

void LayoutGroup::Arrange(bool horizontal) {
    auto* self = dynamic_cast<RectTransform*>(&transform());
    if (!self) return;
    struct Item {
        RectTransform* rt;
        float min, pref, flex, cross;
    };
    std::vector<Item> items;
    int axis = horizontal ? 0 : 1;
    for (size_t i = 0; i < self->childCount(); ++i) {
        auto* rt = dynamic_cast<RectTransform*>(&self->GetChild(i));
        if (!rt || !rt->gameObject().activeSelf()) continue;
        auto* le = rt->GetComponent<LayoutElement>();
        if (le && le->ignoreLayout) continue;
        float own = rt->rect().size()[axis];
        float mn = le ? (horizontal ? le->minWidth : le->minHeight) : -1;
        float pr = le ? (horizontal ? le->preferredWidth : le->preferredHeight) : -1;
        float fl = le ? (horizontal ? le->flexibleWidth : le->flexibleHeight) : -1;
        // A negative value means not set. An unset preferred size becomes the child's own, an
        // unset minimum 0, and preferred is raised to at least the minimum, which the
        // interpolation below relies on.
        if (pr < 0) pr = own;
        if (mn < 0) mn = 0;
        pr = std::max(pr, mn);
        items.push_back({rt, mn, pr, std::max(fl, 0.0f), rt->rect().size()[1 - axis]});
    }
    if (items.empty()) return;
    Rect r = self->rect();
    float mainSize = horizontal ? r.width - padding.left - padding.right : r.height - padding.top - padding.bottom;
    float crossSize = horizontal ? r.height - padding.top - padding.bottom : r.width - padding.left - padding.right;
    // Gaps lie only between children, so n children have n - 1 of them; the empty case has already
    // returned.
    float available = mainSize - spacing * float(items.size() - 1);
    float sumMin = 0, sumPref = 0, sumFlex = 0;
    for (auto& it : items) { sumMin += it.min; sumPref += it.pref; sumFlex += it.flex; }
    bool expand = horizontal ? childForceExpandWidth : childForceExpandHeight;
    bool expandCross = horizontal ? childForceExpandHeight : childForceExpandWidth;
    std::vector<float> sizes;
    for (auto& it : items) {
        float s;
        // Too little room even for the minimums: all shrink by the same factor. Otherwise sizes
        // move from minimum to preferred: two children of 50 to 100 with 150 available get 75
        // each.
        if (available <= sumMin) s = sumMin > 0 ? it.min * available / sumMin : 0;
        else if (available <= sumPref) s = it.min + (it.pref - it.min) * ((available - sumMin) / std::max(sumPref - sumMin, 1e-6f));
        else {
            float extra = available - sumPref;
            // Room beyond the preferred sizes goes by flexible weight: with 60 extra and weights 1
            // and 2 they gain 20 and 40. Without weights it is split evenly, or left unused if
            // expansion is off.
            if (sumFlex > 0) s = it.pref + extra * it.flex / sumFlex;
            else s = it.pref + (expand ? extra / float(items.size()) : 0);
        }
        // Padding and spacing can exceed the group, making the available length negative; sizes
        // stop at 0.
        sizes.push_back(std::max(s, 0.0f));
    }
    float pos = horizontal ? padding.left : padding.top;
    for (size_t i = 0; i < items.size(); ++i) {
        RectTransform* rt = items[i].rt;
        float main = sizes[i];
        float cross = expandCross ? crossSize : items[i].cross;
        Vector2 size = horizontal ? Vector2(main, cross) : Vector2(cross, main);
        // Placed from the group's top-left corner.
        Vector2 p = rt->pivot();
        float left = horizontal ? pos : padding.left;
        float top = horizontal ? padding.top : pos;
        // Position refers to the child's pivot and y points up, so going down is negative. A
        // 100x40 child with a centred pivot at left 10, top 10 lands at (60, -30).
        Vector2 anchored(left + size.x * p.x, -(top + size.y * (1 - p.y)));
        // Both anchors sit at the top-left, so the size delta is the full size. Each value is
        // written only when it differs, as the layout runs before every draw and would otherwise
        // touch unchanged children.
        if (rt->anchorMin() != Vector2(0, 1)) rt->SetAnchorMin({0, 1});
        if (rt->anchorMax() != Vector2(0, 1)) rt->SetAnchorMax({0, 1});
        if (rt->sizeDelta() != size) rt->SetSizeDelta(size);
        if (rt->anchoredPosition() != anchored) rt->SetAnchoredPosition(anchored);
        pos += main + spacing;
    }
}

}  // namespace Engine
