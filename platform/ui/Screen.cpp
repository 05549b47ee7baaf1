/*
 * Holds the screen's size, density and safe area as process-wide state that the setters write and
 * the getters read. The safe area is kept as four edge distances, so SetSize leaves it alone and
 * safeArea() rebuilds the rectangle from the current size at each call.
 */
#include "platform/ui/Screen.h"

#include <algorithm>
#include <cmath>

namespace Engine {

namespace {
int g_width = 1280;
int g_height = 720;
float g_dpi = 96;
// Distances of the safe area from the left, bottom, right and top edges; none: the whole screen.
std::optional<glm::vec4> g_insets;
}  // namespace

ScreenOrientation OrientationOfSize(int width, int height) {
    return width >= height ? ScreenOrientation::LandscapeLeft : ScreenOrientation::Portrait;
}

int Screen::width() { return g_width; }
int Screen::height() { return g_height; }
float Screen::dpi() { return g_dpi; }
ScreenOrientation Screen::orientation() { return OrientationOfSize(g_width, g_height); }

Rect Screen::safeArea() {
    const float w = float(g_width), h = float(g_height);
    if (!g_insets) return Rect{0, 0, w, h};
    // A screen smaller than the insets keeps at least one safe pixel each way.
    float left = std::min(g_insets->x, w - 1), bottom = std::min(g_insets->y, h - 1);
    // Right and top get only what left and bottom leave: at width 100, insets of 80 and 50 become
    // 80 and 19, and one pixel remains.
    float right = std::min(g_insets->z, w - 1 - left), top = std::min(g_insets->w, h - 1 - bottom);
    return Rect{left, bottom, w - left - right, h - bottom - top};
}

void Screen::SetSize(int width, int height) {
    g_width = std::max(width, 1);
    g_height = std::max(height, 1);
}

// Zero, negative, infinite and NaN densities all fall back to 96.
void Screen::SetDpi(float dpi) { g_dpi = dpi > 0 && std::isfinite(dpi) ? dpi : 96; }

bool Screen::SetSafeArea(const Rect& a, std::string& error) {
    const bool finite = std::isfinite(a.x) && std::isfinite(a.y) && std::isfinite(a.width) && std::isfinite(a.height);
    // NaN would pass every comparison here, hence the separate finite test. The bounds are those
    // of the current size, so SetSize has to come first.
    if (!finite || a.width < 1 || a.height < 1 || a.x < 0 || a.y < 0 || a.x + a.width > float(g_width) ||
        a.y + a.height > float(g_height)) {
        error = "the safe area (" + std::to_string(a.x) + ", " + std::to_string(a.y) + ", " + std::to_string(a.width) +
                ", " + std::to_string(a.height) + ") is empty or not inside the " + std::to_string(g_width) + "x" +
                std::to_string(g_height) + " screen";
        return false;
    }
    g_insets = glm::vec4(a.x, a.y, float(g_width) - a.x - a.width, float(g_height) - a.y - a.height);
    return true;
}

void Screen::ClearSafeArea() { g_insets.reset(); }

}  // namespace Engine
