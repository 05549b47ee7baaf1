// The host's own UI controls as scripts see them, under "Kelo": buttons with a click throttle
// and a guide name, long-press buttons, toggles, the registry of guide names, and the hit-area
// graphics. Every click reaches the global ON_POINTER_CLICK handler first.
#include "lua/bindings/LuaMath.h"

#include <algorithm>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "lua/bindings/HostBindings.h"
#include "platform/lua/binding/LuaClass.h"
#include "ui/KeloButton.h"
#include "ui/KeloImages.h"
#include "ui/KeloRichTextUI.h"
#include "ui/OrderCtrl.h"
#include "ui/Overturn.h"
#include "ui/ScreenHelpers.h"
#include "ui/SpriteLayoutGroup.h"

namespace Kelo::detail {

using namespace Engine;
using Engine::Lua::LuaClass;

namespace {
// The limit is inclusive: a name of 256 bytes passes and one of 257 throws.
constexpr size_t kMaxNameBytes = 256;
// Hands a script's string back unchanged, or throws length_error with what as the property's name.
// The size counts bytes and not characters, so 100 characters of three UTF-8 bytes each (300
// bytes) are refused. The setters call this before they assign, so a refused name leaves the old
// value in place.
std::string BoundedName(std::string name, const char* what) {
    if (name.size() > kMaxNameBytes)
        throw std::length_error(std::string(what) + " is " + std::to_string(name.size()) + " bytes (at most " +
                                std::to_string(kMaxNameBytes) + ")");
    return name;
}
// Binds the layout, screen-fitting and draw-order classes into the same Lua state as the controls;
// BindUIControls calls it partway through its own list.
void BindLayoutHelpers(lua_State* L) {
    using LayoutCallback = Delegate<void()>;
    // The property setters only store into params or autoSort and call no layout method
    // themselves; SetLayout, BeginSort and the others are separate calls for the script. The
    // strings are the names scripts use, so changing one, "specing" included, breaks the scripts
    // that use it.
    LuaClass<SpriteLayoutGroup>(L, "Kelo.SpriteLayoutGroup")
        .Base<Behaviour>()
        .Property("unitSize", [](const SpriteLayoutGroup& g) { return g.params.unitSize; },
                  [](SpriteLayoutGroup& g, glm::vec2 v) { g.params.unitSize = v; })
        .Property("specing", [](const SpriteLayoutGroup& g) { return g.params.specing; },
                  [](SpriteLayoutGroup& g, glm::vec2 v) { g.params.specing = v; })
        .Property("maxCountByLine", [](const SpriteLayoutGroup& g) { return g.params.maxCountByLine; },
                  [](SpriteLayoutGroup& g, int v) { g.params.maxCountByLine = v; })
        .Property("isAlternateSort", [](const SpriteLayoutGroup& g) { return g.params.isAlternateSort; },
                  [](SpriteLayoutGroup& g, bool v) { g.params.isAlternateSort = v; })
        .Property("firstLineIsMax", [](const SpriteLayoutGroup& g) { return g.params.firstLineIsMax; },
                  [](SpriteLayoutGroup& g, bool v) { g.params.firstLineIsMax = v; })
        .Property("flipY", [](const SpriteLayoutGroup& g) { return g.params.flipY; },
                  [](SpriteLayoutGroup& g, bool v) { g.params.flipY = v; })
        .Property("textAnchor", [](const SpriteLayoutGroup& g) { return int(g.params.textAnchor); },
                  [](SpriteLayoutGroup& g, int v) {
                      // Checked before the cast, because LayoutAnchor(v) would take a number with
                      // no matching anchor without complaint. With 9 or -1 this throws and
                      // params.textAnchor keeps its old value.
                      if (v < 0 || v > 8) throw std::out_of_range("SpriteLayoutGroup.textAnchor " + std::to_string(v) + " is not 0..8");
                      g.params.textAnchor = LayoutAnchor(v);
                  })
        .Property("autoSort", [](const SpriteLayoutGroup& g) { return g.autoSort; },
                  [](SpriteLayoutGroup& g, bool v) { g.autoSort = v; })
        .Method("SetLayout", &SpriteLayoutGroup::SetLayout)
        .Method("SetNativeSize", [](SpriteLayoutGroup& g, float duration, std::optional<LayoutCallback> cb) {
            // The callback is optional for scripts: when it is left out, cb is empty and value_or
            // supplies an empty Delegate, so SetNativeSize receives a Delegate object either way.
            // BeginSort below does the same.
            g.SetNativeSize(duration, cb.value_or(LayoutCallback()));
        })
        .Method("BeginSort", [](SpriteLayoutGroup& g, std::optional<LayoutCallback> cb) { g.BeginSort(cb.value_or(LayoutCallback())); })
        .Method("GetPos", [](const SpriteLayoutGroup& g, int64_t i) {
            // The clamp runs on the 64-bit value before it is narrowed to int. Without it, an
            // index of 4294967296 would wrap to 0 and name a different item; with it, that index
            // becomes kMaxItems, and -5 becomes -1.
            return g.GetPos(int(std::clamp<int64_t>(i, -1, SpriteLayoutGroup::kMaxItems)));
        })
        .Method("GetFinPos", &SpriteLayoutGroup::GetFinPos)
        .Method("TaskUpdate", &SpriteLayoutGroup::TaskUpdate);
    LuaClass<ScreenSetting>(L, "Kelo.ScreenSetting")
        .Base<Behaviour>()
        .Method("UpdateSize", &ScreenSetting::UpdateSize);
    LuaClass<BgSetting>(L, "Kelo.BgSetting")
        .Base<Behaviour>()
        .Method("UpdateSize", &BgSetting::UpdateSize);
    // Setting changeRect only stores the flag; the setter does not call Apply, which scripts call
    // on their own.
    LuaClass<SafeAreaFixPos>(L, "Kelo.SafeAreaFixPos")
        .Base<Behaviour>()
        .Property("changeRect", [](const SafeAreaFixPos& f) { return f.changeRect; },
                  [](SafeAreaFixPos& f, bool v) { f.changeRect = v; })
        .Method("Apply", &SafeAreaFixPos::Apply);
    // Only ApplySafeArea needs an instance. The sizes, the change notifications and the listener
    // lists are reached through static functions, so a script can subscribe without holding a
    // CanvasHelper. To unsubscribe it passes the listener itself to the matching Remove function,
    // whose result is handed back to the script.
    LuaClass<CanvasHelper>(L, "Kelo.CanvasHelper")
        .Base<Behaviour>()
        .Method("ApplySafeArea", [](CanvasHelper& h) { return h.ApplySafeArea(); })
        .Static("GetCanvasSize", [] { return glm::vec2(CanvasHelper::GetCanvasSize()); })
        .Static("GetSafeAreaSize", [] { return glm::vec2(CanvasHelper::GetSafeAreaSize()); })
        .Static("ResolutionChanged", &CanvasHelper::ResolutionChanged)
        .Static("AddResolutionListener", [](Delegate<void()> f) { CanvasHelper::onResolutionChange().Add(std::move(f)); })
        .Static("RemoveResolutionListener", [](Delegate<void()> f) { return CanvasHelper::onResolutionChange().Remove(f); })
        .Static("OrientationChanged", &CanvasHelper::OrientationChanged)
        .Static("SafeAreaChanged", &CanvasHelper::SafeAreaChanged)
        .Static("AddOrientationListener", [](Delegate<void()> f) { CanvasHelper::onOrientationChange().Add(std::move(f)); })
        .Static("RemoveOrientationListener", [](Delegate<void()> f) { return CanvasHelper::onOrientationChange().Remove(f); })
        .StaticProperty("isLandscape", &CanvasHelper::isLandscape, &CanvasHelper::SetIsLandscape);
    // Writing the layer property only stores the number, while the SetLayer method runs the
    // control's own function, so the two are not interchangeable. renderCount has no setter: it
    // reports the current size of renders().
    LuaClass<OrderCtrl>(L, "Kelo.OrderCtrl")
        .Base<Behaviour>()
        .Property("layer", [](const OrderCtrl& o) { return o.layer; }, [](OrderCtrl& o, int v) { o.layer = v; })
        .Property("maxOrder", [](const OrderCtrl& o) { return o.maxOrder; }, [](OrderCtrl& o, int v) { o.maxOrder = v; })
        .Property("maxLayer", [](const OrderCtrl& o) { return o.maxLayer; }, [](OrderCtrl& o, int v) { o.maxLayer = v; })
        .Property("space", [](const OrderCtrl& o) { return o.space; }, [](OrderCtrl& o, int v) { o.space = v; })
        .Property("offset", [](const OrderCtrl& o) { return o.offset; }, [](OrderCtrl& o, int v) { o.offset = v; })
        .Method("AddIgnoreRender", [](OrderCtrl& o, Component& c) {
            // A component for which OrderOf finds no draw order is refused here, so this method
            // adds only components that have one.
            if (!OrderCtrl::OrderOf(c)) throw std::invalid_argument("OrderCtrl.AddIgnoreRender: the component has no draw order");
            // Tested before the append, so the list cannot grow past kMaxRenderers through this
            // method: with exactly that many entries the next call throws and the list stays as it
            // was. ClearIgnoreRender makes room again.
            if (o.ignoreRender.size() >= OrderCtrl::kMaxRenderers)
                throw std::length_error("OrderCtrl.AddIgnoreRender: at most " + std::to_string(OrderCtrl::kMaxRenderers));
            o.ignoreRender.emplace_back(&c);
        })
        .Method("ClearIgnoreRender", [](OrderCtrl& o) { o.ignoreRender.clear(); })
        .Property("renderCount", [](const OrderCtrl& o) { return int64_t(o.renders().size()); })
        .Method("RecordRenderer", [](OrderCtrl& o) { o.RecordRenderer(); })
        .Method("SortRenderer", [](OrderCtrl& o) { o.SortRenderer(); })
        .Method("SetLayer", [](OrderCtrl& o, int v) { o.SetLayer(v); });
}

}  // namespace

// Entry point for the UI control bindings. RegisterUIControls runs first, then each class is bound
// with its C++ base named through Base, and KeloButton is bound ahead of KeloButtonPress, which
// builds on it.
void BindUIControls(lua_State* L) {
    RegisterUIControls();
    // audioName is a plain field, while guideName, throttle and clickInterval go through the
    // button's own setters; keep it so, since a direct store would bypass whatever those setters
    // do. Both strings are length-checked first.
    LuaClass<KeloButton>(L, "Kelo.KeloButton")
        .Base<Button>()
        .Property("audioName", [](const KeloButton& b) { return b.audioName; },
                  [](KeloButton& b, std::string n) { b.audioName = BoundedName(std::move(n), "audioName"); })
        .Property("throttle", &KeloButton::throttle, &KeloButton::SetThrottle)
        .Property("clickInterval", &KeloButton::clickInterval, &KeloButton::SetClickInterval)
        .Property("guideName", [](const KeloButton& b) { return b.guideName(); },
                  [](KeloButton& b, std::string n) { b.SetGuideName(BoundedName(std::move(n), "guideName")); });
    // isDown and isPress have getters only, so scripts can watch the press state but not set it.
    // RemoveAllPressListeners clears onRelease as well as onPress, so a script that still wants
    // its release listener has to add it again.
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
    // Same two names and the same 256-byte limit as on KeloButton, but without the throttle
    // properties, because this class derives from Toggle and not from KeloButton.
    LuaClass<KeloToggle>(L, "Kelo.KeloToggle")
        .Base<Toggle>()
        .Property("audioName", [](const KeloToggle& t) { return t.audioName; },
                  [](KeloToggle& t, std::string n) { t.audioName = BoundedName(std::move(n), "audioName"); })
        .Property("guideName", [](const KeloToggle& t) { return t.guideName(); },
                  [](KeloToggle& t, std::string n) { t.SetGuideName(BoundedName(std::move(n), "guideName")); });
    // Finds a control by its guide name. The result is typed as the general Selectable, so one
    // call serves buttons and toggles alike.
    LuaClass<KeloSelectableRegistry>(L, "Kelo.KeloSelectableRegistry")
        .Static("GetSelectable", [](std::string name) -> Ref<Selectable> {
            IGuideSelectable* s = KeloSelectableRegistry::GetSelectable(name);
            // The registry hands out the guide interface, while scripts need the Selectable behind
            // it. A null result has to be caught before selectable() is called through it; it
            // becomes an empty Ref.
            return s ? Ref<Selectable>(&s->selectable()) : Ref<Selectable>();
        });
    // This class and the next add no members of their own here; scripts get the type names and
    // whatever Image and Graphic offer.
    LuaClass<KeloIrregularImage>(L, "Kelo.KeloIrregularImage").Base<Image>();
    LuaClass<ImageEmpty>(L, "Kelo.ImageEmpty").Base<Graphic>();
    BindLayoutHelpers(L);
    // isMirror and mText are read-only for scripts. Setting languageStyle only stores the checked
    // string; the setter does not call UpdateText.
    LuaClass<KeloRichTextUI>(L, "Kelo.KeloRichTextUI")
        .Base<RichText>()
        .Property("isMirror", [](const KeloRichTextUI& t) { return t.isMirror; })
        .Property("mText", [](KeloRichTextUI& t) { return Ref<KeloRichTextUI>(t.mText()); })
        .Property("languageStyle", [](const KeloRichTextUI& t) { return t.languageStyle; },
                  [](KeloRichTextUI& t, std::string s) { t.languageStyle = BoundedName(std::move(s), "languageStyle"); })
        // Parameters are texts (numbers arrive as their text); each is looked up as a key.
        .Method("SetLocaleText", [](KeloRichTextUI& t, std::optional<std::string> content,
                                    std::optional<std::vector<std::string>> params) {
            // Leaving out the parameters is not the same as passing an empty table: the first
            // takes the one-argument overload, the second goes on below with an empty list. In
            // both cases content may itself be absent and is passed on that way.
            if (!params) return t.SetLocaleText(std::move(content));
            // The count is checked before a converted copy of the list is built; exactly
            // kMaxParams parameters still pass.
            if (params->size() > KeloRichTextUI::kMaxParams)
                throw std::length_error("SetLocaleText: " + std::to_string(params->size()) + " parameters (at most " +
                                        std::to_string(KeloRichTextUI::kMaxParams) + ")");
            // Builds one LocaleParamValue from each string and keeps the script's order.
            std::vector<LocaleParamValue> values(params->begin(), params->end());
            t.SetLocaleText(std::move(content), std::move(values));
        })
        .Method("UpdateText", &KeloRichTextUI::UpdateText)
        .Method("OverturnHandler", &KeloRichTextUI::OverturnHandler);
    // Both entries act on the one shared Instance(). SetMirror is called as a function, while
    // IsMirror is a property without a setter, so scripts read it without parentheses and change
    // it only through SetMirror.
    LuaClass<Overturn>(L, "Kelo.Overturn")
        .Static("SetMirror", [](bool v) { Overturn::Instance().SetMirror(v); })
        .StaticProperty("IsMirror", [] { return Overturn::Instance().IsMirror(); });
}

}  // namespace Kelo::detail
