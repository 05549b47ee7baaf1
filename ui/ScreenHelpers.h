#pragma once
// Components that adapt the interface to the device screen: the canvas scaler's match and the
// background's scale follow the screen's aspect (design size 750 x 1334), and a canvas helper
// fits its "SafeArea" child to the safe area and answers the canvas and safe-area sizes.
// A screen or canvas of size 0 (a minimised window, the first frame) is skipped.
#include <string>
#include <vector>

#include "platform/engine/Component.h"
#include "platform/engine/Delegate.h"
#include "platform/engine/Transform.h"
#include "platform/ui/Screen.h"

namespace Kelo {

class ScreenSetting final : public Engine::Behaviour {
public:
    std::string_view TypeName() const override { return "Kelo.ScreenSetting"; }
    float defaultWidth = 750;
    float defaultHeight = 1334;
    float defaultAspectRatio() const { return defaultWidth / defaultHeight; }
    void UpdateSize(float width, float height);
    // Sets the canvas scaler's match: 1 (height) when the design is no wider than the screen,
    // else 0 (width). False when skipped (no scaler, no screen, no design size).
    bool Apply();

protected:
    void Awake() override { Apply(); }
};

class BgSetting final : public Engine::Behaviour {
public:
    std::string_view TypeName() const override { return "Kelo.BgSetting"; }
    float defaultWidth = 750;
    float defaultHeight = 1334;
    void UpdateSize(float width, float height);
    bool Apply();

protected:
    void Awake() override { Apply(); }
};

// Sizes and places its node over the canvas node at "UI/Canvas" when started.
class SafeAreaFixPos final : public Engine::Behaviour {
public:
    std::string_view TypeName() const override { return "Kelo.SafeAreaFixPos"; }
    bool changeRect = true;
    // False when skipped: not a layout node, no canvas node, or a canvas of size 0.
    bool Apply();

protected:
    void Start() override { Apply(); }
};

class CanvasHelper final : public Engine::Behaviour {
public:
    std::string_view TypeName() const override { return "Kelo.CanvasHelper"; }
    static constexpr float kMaxAspect = 2.1653333f;  // 1624 / 750

    // The first live helper's canvas node size; the screen size when none is alive.
    static Engine::Vector2 GetCanvasSize();
    // The first live helper's "SafeArea" node size, else GetCanvasSize().
    static Engine::Vector2 GetSafeAreaSize();
    // Does nothing while the screen size is unchanged; else records it and notifies.
    static void ResolutionChanged();
    // Always logs the change, records the screen's orientation and size, sets isLandscape from
    // the orientation and notifies.
    static void OrientationChanged();
    // Does nothing while the screen's safe area is unchanged; else records it and applies it on
    // every live helper, in creation order.
    static void SafeAreaChanged();
    static bool isLandscape();
    static void SetIsLandscape(bool v);
    static Engine::Event<>& onResolutionChange();
    static Engine::Event<>& onOrientationChange();
    static const char* OrientationName(Engine::ScreenOrientation o);
    static size_t HelperCount();
    // Forgets the shared screen state (engine restarted).
    static void ResetShared();

    // Fits the "SafeArea" child's anchors to `safeArea` (pixels, origin bottom-left), trimming a
    // screen taller than kMaxAspect equally at top and bottom. False when skipped.
    bool ApplySafeArea(const Engine::Rect& safeArea);
    // With the screen's safe area.
    bool ApplySafeArea();
    Engine::RectTransform* safeAreaTransform() const { return _safeArea.Get(); }

protected:
    void Awake() override;
    void Start() override { ApplySafeArea(); }
    void OnDestroy() override;

private:
    Engine::Ref<Engine::RectTransform> _safeArea;
};

}  // namespace Kelo
