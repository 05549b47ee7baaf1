// The host's own UI controls as scripts see them, under "Kelo": buttons with a click throttle
// and a guide name, long-press buttons, toggles, the registry of guide names, and the hit-area
// graphics. Every click reaches the global ON_POINTER_CLICK handler first.
#include "lua/bindings/LuaMath.h"

#include <stdexcept>
#include <string>
#include <vector>

#include "lua/bindings/HostBindings.h"
#include "platform/lua/binding/LuaClass.h"
#include "ui/KeloButton.h"
#include "ui/KeloImages.h"

namespace Kelo::detail {

using namespace Engine;
using Engine::Lua::LuaClass;

namespace {
constexpr size_t kMaxNameBytes = 256;
std::string BoundedName(std::string name, const char* what) {
    if (name.size() > kMaxNameBytes)
        throw std::length_error(std::string(what) + " is " + std::to_string(name.size()) + " bytes (at most " +
                                std::to_string(kMaxNameBytes) + ")");
    return name;
}
}  // namespace

void BindUIControls(lua_State* L) {
    RegisterUIControls();
    LuaClass<KeloButton>(L, "Kelo.KeloButton")
        .Base<Button>()
        .Property("audioName", [](const KeloButton& b) { return b.audioName; },
                  [](KeloButton& b, std::string n) { b.audioName = BoundedName(std::move(n), "audioName"); })
        .Property("throttle", &KeloButton::throttle, &KeloButton::SetThrottle)
        .Property("clickInterval", &KeloButton::clickInterval, &KeloButton::SetClickInterval)
        .Property("guideName", [](const KeloButton& b) { return b.guideName(); },
                  [](KeloButton& b, std::string n) { b.SetGuideName(BoundedName(std::move(n), "guideName")); });
    LuaClass<KeloButtonPress>(L, "Kelo.KeloButtonPress")
        .Base<KeloButton>()
        .Property("pressDurationTime", [](const KeloButtonPress& b) { return b.pressDurationTime; },
                  [](KeloButtonPress& b, float v) { b.pressDurationTime = v; })
        .Property("pressInterval", [](const KeloButtonPress& b) { return b.pressInterval; },
                  [](KeloButtonPress& b, float v) { b.pressInterval = v; })
        .Property("isDown", [](const KeloButtonPress& b) { return b.isDown; })
        .Property("isPress", [](const KeloButtonPress& b) { return b.isPress; })
        .Method("ResetAttribute", &KeloButtonPress::ResetAttribute)
        .Method("AddPressListener", [](KeloButtonPress& b, Delegate<void()> f) { b.onPress.Add(std::move(f)); })
        .Method("RemovePressListener", [](KeloButtonPress& b, Delegate<void()> f) { return b.onPress.Remove(f); })
        .Method("AddReleaseListener", [](KeloButtonPress& b, Delegate<void()> f) { b.onRelease.Add(std::move(f)); })
        .Method("RemoveReleaseListener", [](KeloButtonPress& b, Delegate<void()> f) { return b.onRelease.Remove(f); })
        .Method("RemoveAllPressListeners", [](KeloButtonPress& b) { b.onPress.Clear(); b.onRelease.Clear(); });
    LuaClass<KeloToggle>(L, "Kelo.KeloToggle")
        .Base<Toggle>()
        .Property("audioName", [](const KeloToggle& t) { return t.audioName; },
                  [](KeloToggle& t, std::string n) { t.audioName = BoundedName(std::move(n), "audioName"); })
        .Property("guideName", [](const KeloToggle& t) { return t.guideName(); },
                  [](KeloToggle& t, std::string n) { t.SetGuideName(BoundedName(std::move(n), "guideName")); });
    LuaClass<KeloSelectableRegistry>(L, "Kelo.KeloSelectableRegistry")
        .Static("GetSelectable", [](std::string name) -> Ref<Selectable> {
            IGuideSelectable* s = KeloSelectableRegistry::GetSelectable(name);
            return s ? Ref<Selectable>(&s->selectable()) : Ref<Selectable>();
        });
    LuaClass<PolygonCollider2D>(L, "Kelo.PolygonCollider2D")
        .Base<Behaviour>()
        .Method("SetPoints", [](PolygonCollider2D& c, std::vector<glm::vec2> points) {
            if (points.size() > PolygonCollider2D::kMaxPoints)
                throw std::length_error("PolygonCollider2D.SetPoints: " + std::to_string(points.size()) + " points (at most " +
                                        std::to_string(PolygonCollider2D::kMaxPoints) + ")");
            if (!c.SetPoints(std::move(points))) throw std::invalid_argument("PolygonCollider2D.SetPoints: a point is not finite");
        })
        .Property("pointCount", [](const PolygonCollider2D& c) { return int64_t(c.points().size()); })
        .Method("OverlapPoint", [](const PolygonCollider2D& c, glm::vec2 p) { return c.OverlapPoint(p); });
    LuaClass<KeloIrregularImage>(L, "Kelo.KeloIrregularImage").Base<Image>();
    LuaClass<ImageEmpty>(L, "Kelo.ImageEmpty").Base<Graphic>();
}

}  // namespace Kelo::detail
