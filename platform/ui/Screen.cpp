#include "platform/ui/Screen.h"

#include <algorithm>

namespace Engine {

namespace {
int g_width = 1280;
int g_height = 720;
float g_dpi = 96;
}  // namespace

int Screen::width() { return g_width; }
int Screen::height() { return g_height; }
float Screen::dpi() { return g_dpi; }
void Screen::SetSize(int width, int height) {
    g_width = std::max(width, 1);
    g_height = std::max(height, 1);
}
void Screen::SetDpi(float dpi) { g_dpi = dpi > 0 ? dpi : 96; }

}  // namespace Engine
