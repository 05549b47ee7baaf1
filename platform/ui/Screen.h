#pragma once
// The screen the canvases fill, in pixels. The host sets it (the window or the screenshot size).
namespace Engine {

class Screen {
public:
    static int width();
    static int height();
    static float dpi();
    // Sizes below 1 are raised to 1.
    static void SetSize(int width, int height);
    static void SetDpi(float dpi);
};

}  // namespace Engine
