#pragma once
// Runs the canvases: lays out, rebuilds dirty meshes and turns them into one draw list in
// drawing order (canvases by sorting order, then hierarchy order, parents before children);
// hit-tests in the reverse of that order. Install() adds the input stage (pointer events) and the
// render stage (layout and mesh rebuild) to the player loop.
#include <cstdint>
#include <vector>

#include <glm/vec2.hpp>

#include "platform/engine/Transform.h"
#include "platform/render/DrawList.h"
#include "platform/ui/Canvas.h"
#include "platform/ui/Graphic.h"

namespace Engine {

class UISystem {
public:
    static void Install();
    static void Uninstall();
    // Fits root canvases to the screen and runs layout groups (hit-testing needs no meshes).
    static void Layout();
    // Layout(), then dirty meshes rebuilt.
    static void Update();
    // Every visible graphic in drawing order (back to front).
    static std::vector<Graphic*> GraphicsInDrawOrder();
    // Update(), then the draw list of every canvas in screen pixels (origin top-left, y down).
    static void BuildDrawList(Render::DrawList& out);
    // The same, with only the graphics at or below `root` (a camera drawing one sub-tree).
    static void BuildDrawList(Render::DrawList& out, const Transform* root);
    // Raycast targets under a screen point (pixels, origin bottom-left), front to back.
    static std::vector<Graphic*> RaycastAll(const glm::vec2& screenPoint);
    // A RectTransform's corners on the screen (pixels, origin bottom-left): the axis-aligned box.
    static Rect ScreenRect(const RectTransform& rt);
    // Frames rendered by the render stage since Install (the screenshot counts them).
    static int64_t RenderedFrames();
};

}  // namespace Engine
