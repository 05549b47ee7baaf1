/*
 * Renders the current UI into an image for both the live window and PNG files. The image is reset
 * to the current screen size each time, so a caller may reuse one across resizes.
 */
#include "apps/host/Screenshot.h"

#include "platform/render/Overlay.h"
#include "platform/render/SoftwareRenderer.h"
#include "platform/ui/Screen.h"
#include "platform/ui/UISystem.h"

namespace KeloHost {

void RenderFrame(Engine::Render::RgbaImage& frame) {
    Engine::Render::DrawList list;
    Engine::UISystem::BuildDrawList(list);
    // Overlays are appended after the UI, placing them later in the draw list.
    Engine::Render::Overlays::AppendTo(list);
    frame.Reset(Engine::Screen::width(), Engine::Screen::height(), {0, 0, 0, 1});
    Engine::Render::SoftwareRenderer().Render(list, frame);
}

bool WriteScreenshot(const std::string& path, std::string& error) {
    Engine::Render::RgbaImage frame;
    RenderFrame(frame);
    return Engine::Render::WritePng(frame, path, error);
}

}  // namespace KeloHost
