// The game's widgets as scripts see them: the progress bar (fillMethod, fillAmount, color as
// "RRGGBBAA") and the shaped avatar, each with GetMeshData, the vertex list as built:
// {vertices = {{x, y, z}, ...}, uvs = {{u, v}, ...}, colors = {{r, g, b, a}, ...} (0..255),
// triangles = {i1, i2, i3, ...} (0-based)}.
#include <stdexcept>
#include <string>

#include "lua/bindings/HostBindings.h"
#include "lua/bindings/MeshTable.h"
#include "lua/bindings/LuaMath.h"
#include "platform/lua/LuaTable.h"
#include "platform/lua/binding/LuaClass.h"
#include "platform/ui/UIComponents.h"
#include "ui/Head.h"
#include "ui/ProgressBar.h"
#include "ui/WidgetComponents.h"

namespace Kelo::detail {

using Engine::Lua::LuaClass;
using Engine::Lua::LuaTable;

namespace {

Engine::Color HexColor(const std::string& text) {
    auto c = Engine::ParseHexColor(text);
    if (!c) throw std::invalid_argument("'" + text + "' is not a colour (RRGGBB or RRGGBBAA)");
    return *c;
}

}  // namespace

void BindWidgets(lua_State* L) {
    RegisterWidgetComponents();
    LuaClass<ProgressBar>(L, "Kelo.ProgressBar")
        .Base<Engine::Graphic>()
        .Property("fillMethod", &ProgressBar::fillMethod, &ProgressBar::SetFillMethod)
        .Property("fillAmount", &ProgressBar::fillAmount, &ProgressBar::SetFillAmount)
        .Property("color", [](const ProgressBar& b) { return Engine::FormatHexColor(b.barColor()); },
                  [](ProgressBar& b, std::string hex) { b.SetBarColor(HexColor(hex)); })
        .Method("GetMeshData", [L](const ProgressBar& b) { return MeshTable(L, b.meshData()); })
        // Authored with the object template; scripts that build a bar themselves set them once.
        .Property("sprite", [](const ProgressBar& b) { return b.sprite().Get(); },
                  [](ProgressBar& b, Engine::Sprite* s) {
                      b.SetSprite(Engine::Ref<Engine::Sprite>(s));
                      b.SetBarDirty();
                  })
        .Property("fillOrigin", &ProgressBar::fillOrigin, [](ProgressBar& b, int o) {
            b.SetFillOrigin(o);
            b.SetBarDirty();
        })
        .Property("fillClockwise", &ProgressBar::fillClockwise, [](ProgressBar& b, bool v) {
            b.SetFillClockwise(v);
            b.SetBarDirty();
        });

    LuaClass<Head>(L, "Kelo.Head")
        .Base<Engine::Graphic>()
        .Method("UpdateShow", &Head::UpdateShow)
        .Method("IsPolygon", &Head::IsPolygon)
        .Method("GetHeadTypeString", &Head::GetHeadTypeString)
        .Property("factor", &Head::factor, &Head::SetFactor)
        .Property("centerPosition", &Head::centerPosition, &Head::SetCenterPosition)
        .Property("textureOriginSize", &Head::textureOriginSize, &Head::SetTextureOriginSize)
        // textures have no script type here: scripts see the picture's name
        .Property("texture", [](const Head& h) -> std::optional<std::string> {
            if (auto* t = h.texture().Get()) return std::string(t->Name());
            return std::nullopt;
        })
        .Method("GetMeshData", [L](Head& h) {
            h.Rebuild();
            return MeshTable(L, h.meshData());
        })
        .Method("SetTexture", [](Head& h, Engine::Texture2D* t) { h.SetTexture(Engine::Ref<Engine::Texture2D>(t)); })
        .Property("headType", [](const Head& h) { return int(h.headType()); },
                  [](Head& h, int t) {
                      if (t < 0 || t > 4) throw std::out_of_range("headType " + std::to_string(t) + " is not 0..4");
                      h.SetHeadType(Head::HeadType(t));
                  })
        // Nothing on success, else the reason (no collider, a self-intersecting outline, ...).
        .Method("SavePolygon", [](Head& h) -> std::optional<std::string> {
            auto r = h.SavePolygon();
            if (r) return std::nullopt;
            return r.Error();
        });
    LuaClass<MeshHead>(L, "Kelo.MeshHead").Base<Head>();
}

}  // namespace Kelo::detail
