#pragma once
// The canvas frame as a picture: every canvas drawn by the software renderer over black.
#include <string>

#include "platform/render/RgbaImage.h"

namespace KeloHost {

// The frame at the screen's size as it stands.
void RenderFrame(Engine::Render::RgbaImage& frame);
// As a PNG file; false with `error` naming the file and the reason.
bool WriteScreenshot(const std::string& path, std::string& error);

}  // namespace KeloHost
