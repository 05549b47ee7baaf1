#pragma once
// Draws draw lists into an RGBA picture on the CPU: triangles with bilinear texture sampling,
// vertex colour and straight-alpha "over" blending, clipped to each command's rectangle. Runs the
// same everywhere, with no display and no GPU driver.
#include "platform/render/DrawList.h"
#include "platform/render/RgbaImage.h"

namespace Engine::Render {

class SoftwareRenderer {
public:
    // Draws every command of `list`, in order, over what `target` holds.
    void Render(const DrawList& list, RgbaImage& target) const;
};

}  // namespace Engine::Render
