#pragma once
// The screen the canvases fill, in pixels, as a device reports it: its size, the safe area (the
// part no notch, rounded corner or system bar covers; origin bottom-left) and the orientation.
// The host sets it (the window or the screenshot size); the desktop has no sensor, so the
// orientation follows the aspect ratio.
#include <optional>
#include <string>

#include "platform/engine/Transform.h"

namespace Engine {

enum class ScreenOrientation { Portrait = 1, PortraitUpsideDown = 2, LandscapeLeft = 3, LandscapeRight = 4 };

class Screen {
public:
    static int width();
    static int height();
    static float dpi();
    static Rect safeArea();
    static ScreenOrientation orientation();
    // Sizes below 1 are raised to 1. A safe area set before keeps its distances from the four
    // edges (a notch stays where it was), shrunk to fit; without one the whole screen is safe.
    static void SetSize(int width, int height);
    static void SetDpi(float dpi);
    // Fails (and changes nothing) when the rectangle is empty or not inside the screen.
    static bool SetSafeArea(const Rect& area, std::string& error);
    static void ClearSafeArea();
};

// "landscape" when wider than high (a square counts as landscape), else "portrait".
ScreenOrientation OrientationOfSize(int width, int height);

}  // namespace Engine
