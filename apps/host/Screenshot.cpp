#include "apps/host/Screenshot.h"

#include "platform/render/Overlay.h"
#include "platform/render/SoftwareRenderer.h"
#include "platform/ui/Screen.h"
#include "platform/ui/UISystem.h"

namespace KeloHost {

bool WriteScreenshot(const std::string& path, std::string& error) {
    Engine::Render::DrawList list;
    Engine::UISystem::BuildDrawList(list);
    Engine::Render::Overlays::AppendTo(list);
    Engine::Render::RgbaImage frame;
    frame.Reset(Engine::Screen::width(), Engine::Screen::height(), {0, 0, 0, 1});
    Engine::Render::SoftwareRenderer().Render(list, frame);
    return Engine::Render::WritePng(frame, path, error);
}

}  // namespace KeloHost
