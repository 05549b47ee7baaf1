/*
 * Fits a canvas to the screen, finds canvases up the hierarchy and works out the scale factor.
 * ComputeScaleFactor only returns the factor; it takes effect through SetScaleFactor, which must
 * come before FitScreen for the new size to use it.
 */
#include "platform/ui/Canvas.h"

#include <algorithm>
#include <cmath>

#include "platform/engine/GameObject.h"

namespace Engine {

void Canvas::Awake() {
    if (!dynamic_cast<RectTransform*>(&transform())) gameObject().AddComponent<RectTransform>();
}

bool Canvas::isRootCanvas() const {
    for (GameObject* go = gameObject().parent(); go; go = go->parent())
        if (go->GetComponent<Canvas>()) return false;
    return true;
}

// Goes on to the top instead of stopping at the first canvas found, so the outermost one wins;
// with none above, the result is this canvas.
Canvas* Canvas::rootCanvas() {
    Canvas* root = this;
    for (GameObject* go = gameObject().parent(); go; go = go->parent())
        if (auto* c = go->GetComponent<Canvas>()) root = c;
    return root;
}

void Canvas::FitScreen(int w, int h) {
    auto* rt = dynamic_cast<RectTransform*>(&transform());
    if (!rt) return;
    float s = _scaleFactor;
    // At 1920 x 1080 with factor 2 the canvas is 960 x 540 units, scaled by 2 and centred at (960,
    // 540). The setter keeps the factor above 0, so the division holds.
    Vector2 size(float(w) / s, float(h) / s);
    // Only what changed: a size change re-lays the whole tree.
    if (rt->anchorMin() != Vector2(0, 0)) rt->SetAnchorMin({0, 0});
    if (rt->anchorMax() != Vector2(0, 0)) rt->SetAnchorMax({0, 0});
    if (rt->pivot() != Vector2(0.5f, 0.5f)) rt->SetPivot({0.5f, 0.5f});
    if (rt->localScale() != Vector3(s, s, 1)) rt->SetLocalScale({s, s, 1});
    if (rt->localRotation() != Quaternion(1, 0, 0, 0)) rt->SetLocalRotation(Quaternion(1, 0, 0, 0));
    if (rt->sizeDelta() != size) rt->SetSizeDelta(size);
    Vector3 centre(float(w) / 2, float(h) / 2, 0);
    if (rt->localPosition() != centre) rt->SetLocalPosition(centre);
}

void Canvas::CopyAuthoredFields(const Component& source) {
    if (auto* c = dynamic_cast<const Canvas*>(&source)) {
        _sortingOrder = c->_sortingOrder;
        _overrideSorting = c->_overrideSorting;
    }
}

float CanvasScaler::ComputeScaleFactor(int w, int h) const {
    if (uiScaleMode == ScaleMode::ConstantPixelSize) return scaleFactor > 0 ? scaleFactor : 1;
    if (referenceResolution.x <= 0 || referenceResolution.y <= 0 || w <= 0 || h <= 0) return 1;
    float m = std::clamp(matchWidthOrHeight, 0.0f, 1.0f);
    float logW = std::log2(float(w) / referenceResolution.x);
    float logH = std::log2(float(h) / referenceResolution.y);
    // For 1920 x 1080 against 800 x 600 the ratios are 2.4 and 1.8; a match of 0.5 gives their
    // geometric mean, about 2.08. With logarithms, a doubled width and a halved height cancel out
    // to 1.
    return std::pow(2.0f, logW + (logH - logW) * m);
}

void CanvasScaler::CopyAuthoredFields(const Component& source) {
    if (auto* c = dynamic_cast<const CanvasScaler*>(&source)) {
        uiScaleMode = c->uiScaleMode;
        scaleFactor = c->scaleFactor;
        referenceResolution = c->referenceResolution;
        matchWidthOrHeight = c->matchWidthOrHeight;
    }
}

}  // namespace Engine
