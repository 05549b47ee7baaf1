#pragma once
// A canvas roots a UI tree on the screen: its RectTransform covers the screen in canvas units
// (pixels divided by the scale factor). A canvas scaler on the same object picks the factor.
#include <glm/vec2.hpp>

#include "platform/engine/Component.h"
#include "platform/engine/Transform.h"

namespace Engine {

class Canvas final : public Behaviour {
public:
    std::string_view TypeName() const override { return "Engine.UI.Canvas"; }

    // Canvases draw in ascending sorting order (ties: hierarchy order); a nested canvas draws in
    // its parent's order unless it overrides sorting.
    int sortingOrder() const { return _sortingOrder; }
    void SetSortingOrder(int v) { _sortingOrder = v; }
    bool overrideSorting() const { return _overrideSorting; }
    void SetOverrideSorting(bool v) { _overrideSorting = v; }
    bool isRootCanvas() const;
    Canvas* rootCanvas();
    // Screen pixels per canvas unit (from the scaler; 1 without one).
    float scaleFactor() const { return _scaleFactor; }
    void SetScaleFactor(float f) { _scaleFactor = f > 0 ? f : 1; }
    // Places the root canvas over a screen of this size (the UI system calls it each frame).
    void FitScreen(int screenWidth, int screenHeight);

    void CopyAuthoredFields(const Component& source) override;

protected:
    void Awake() override;

private:
    int _sortingOrder = 0;
    bool _overrideSorting = false;
    float _scaleFactor = 1;
};

class CanvasScaler final : public Behaviour {
public:
    enum class ScaleMode { ConstantPixelSize = 0, ScaleWithScreenSize = 1 };
    std::string_view TypeName() const override { return "Engine.UI.CanvasScaler"; }

    ScaleMode uiScaleMode = ScaleMode::ConstantPixelSize;
    float scaleFactor = 1;                      // ConstantPixelSize
    glm::vec2 referenceResolution{800, 600};    // ScaleWithScreenSize
    // 0 matches the width, 1 the height, between: a logarithmic blend of both.
    float matchWidthOrHeight = 0;

    // The factor for a screen of this size.
    float ComputeScaleFactor(int screenWidth, int screenHeight) const;
    void CopyAuthoredFields(const Component& source) override;
};

// Clips every graphic below it to its rectangle.
class RectMask2D final : public Behaviour {
public:
    std::string_view TypeName() const override { return "Engine.UI.RectMask2D"; }
};

}  // namespace Engine
