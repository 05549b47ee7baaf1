// The UI canvas as scripts see it, under the namespace "Engine.UI": canvases and scalers, graphics
// (colours as "RRGGBBAA" texts or SetColor(r, g, b[, a])), images, raw images, text and rich-text
// labels, selectable controls with their listeners, layout components, pointer events and the
// screen. Listeners are Lua functions; one may destroy the control that called it.
#include "lua/bindings/LuaMath.h"

#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>

#include "lua/bindings/ComponentLookup.h"
#include "lua/bindings/HostBindings.h"
#include "platform/lua/binding/LuaClass.h"
#include "platform/ui/Canvas.h"
#include "platform/ui/Image.h"
#include "platform/ui/Layout.h"
#include "platform/ui/PointerEvents.h"
#include "platform/ui/RawImage.h"
#include "platform/ui/RichText.h"
#include "platform/ui/Screen.h"
#include "platform/ui/Selectable.h"
#include "platform/ui/Text.h"
#include "platform/ui/UIComponents.h"
#include "platform/ui/UISystem.h"

namespace Kelo::detail {

using namespace Engine;
using Engine::Lua::LuaClass;

namespace {

// Turns a failed parse into an error that quotes the text. Setters call it before they touch the
// control, so a bad colour leaves the old one in place.
Color HexOrThrow(const std::string& text) {
    auto c = ParseHexColor(text);
    if (!c) throw std::invalid_argument("'" + text + "' is not a colour (RRGGBB or RRGGBBAA)");
    return *c;
}

// For properties that scripts set as integers: checks the number before the cast to the enum E,
// with both ends included. Checked<FontStyle>(4, 0, 3, "fontStyle") throws "fontStyle 4 is out of
// range (0..3)". It suits only ranges without gaps; the image type and fill method have gaps and
// are tested by hand.
template <class E>
E Checked(int v, int lo, int hi, const char* what) {
    if (v < lo || v > hi)
        throw std::out_of_range(std::string(what) + " " + std::to_string(v) + " is out of range (" + std::to_string(lo) +
                                ".." + std::to_string(hi) + ")");
    return static_cast<E>(v);
}

// These strings are what Lua listeners compare against, so changing one breaks scripts. The switch
// has no default on purpose of completeness checks: compilers can then warn when an enumerator is
// not handled. A value outside the list gives an empty string, never a null pointer.
const char* KindName(PointerEventKind k) {
    switch (k) {
        case PointerEventKind::Enter: return "Enter";
        case PointerEventKind::Exit: return "Exit";
        case PointerEventKind::Down: return "Down";
        case PointerEventKind::Up: return "Up";
        case PointerEventKind::Click: return "Click";
        case PointerEventKind::BeginDrag: return "BeginDrag";
        case PointerEventKind::Drag: return "Drag";
        case PointerEventKind::EndDrag: return "EndDrag";
        case PointerEventKind::LongPress: return "LongPress";
    }
    return "";
}

// Listeners of a component's event: one adapter per Lua function so RemoveListener finds it.
using PointerListener = Delegate<void(std::string, float, float)>;

// Properties given only a getter, such as scaleFactor and isRootCanvas on the canvas, cannot be
// assigned by scripts.
void BindCanvas(lua_State* L) {
    LuaClass<Canvas>(L, "Engine.UI.Canvas")
        .Base<Behaviour>()
        .Property("sortingOrder", &Canvas::sortingOrder, &Canvas::SetSortingOrder)
        .Property("overrideSorting", &Canvas::overrideSorting, &Canvas::SetOverrideSorting)
        .Property("scaleFactor", &Canvas::scaleFactor)
        .Property("isRootCanvas", &Canvas::isRootCanvas);
    // These setters write the scaler's fields directly. Only uiScaleMode is checked, since it is
    // cast to an enum; the numbers are stored as given. Here scaleFactor can be written, unlike
    // the property of the same name on Canvas.
    LuaClass<CanvasScaler>(L, "Engine.UI.CanvasScaler")
        .Base<Behaviour>()
        .Property("uiScaleMode", [](const CanvasScaler& s) { return int(s.uiScaleMode); },
                  [](CanvasScaler& s, int m) { s.uiScaleMode = Checked<CanvasScaler::ScaleMode>(m, 0, 1, "uiScaleMode"); })
        .Property("scaleFactor", [](const CanvasScaler& s) { return s.scaleFactor; },
                  [](CanvasScaler& s, float f) { s.scaleFactor = f; })
        .Property("referenceResolution", [](const CanvasScaler& s) { return s.referenceResolution; },
                  [](CanvasScaler& s, glm::vec2 r) { s.referenceResolution = r; })
        .Property("matchWidthOrHeight", [](const CanvasScaler& s) { return s.matchWidthOrHeight; },
                  [](CanvasScaler& s, float m) { s.matchWidthOrHeight = m; });
    // Adds no members of its own; the binding gives scripts the class name and what Behaviour
    // offers.
    LuaClass<RectMask2D>(L, "Engine.UI.RectMask2D").Base<Behaviour>();
}

void BindGraphics(lua_State* L) {
    // Colour reads and writes go through text, so a script gets back a string it can assign to
    // another graphic. The alpha property copies the current colour, replaces a and calls
    // SetColor, so red, green and blue are kept and the change takes the same path as any other
    // colour change.
    LuaClass<Graphic>(L, "Engine.UI.Graphic")
        .Base<Behaviour>()
        .Property("color", [](const Graphic& g) { return FormatHexColor(g.color()); },
                  [](Graphic& g, std::string hex) { g.SetColor(HexOrThrow(hex)); })
        .Method("SetColor", [](Graphic& g, float r, float gr, float b, std::optional<float> a) {
            // A missing alpha means 1, not the current alpha: SetColor(1, 0, 0) on a
            // half-transparent graphic makes it fully opaque. Use the color text or the alpha
            // property to control it separately.
            g.SetColor({r, gr, b, a.value_or(1.0f)});
        })
        .Property("alpha", [](const Graphic& g) { return g.color().a; },
                  [](Graphic& g, float a) { Color c = g.color(); c.a = a; g.SetColor(c); })
        .Property("raycastTarget", &Graphic::raycastTarget, &Graphic::SetRaycastTarget)
        .Method("SetVerticesDirty", &Graphic::SetVerticesDirty)
        .Property("vertexCount", [](const Graphic& g) { return int64_t(g.mesh().vertices.size()); });

    // Graphic is bound first because Image names it as its base; the raw image and text classes
    // further down rely on the same order.
    LuaClass<Image>(L, "Engine.UI.Image")
        .Base<Graphic>()
        .Property("type", [](const Image& i) { return int(i.type()); },
                  [](Image& i, int t) {
                      // The accepted numbers have a gap at 2, so a range check would let a wrong
                      // value through. Assigning 2 throws, and the image keeps its type.
                      if (t != 0 && t != 1 && t != 3) throw std::out_of_range("Image.type " + std::to_string(t) + " is not 0, 1 or 3");
                      i.SetType(Image::Type(t));
                  })
        .Property("fillMethod", [](const Image& i) { return int(i.fillMethod()); },
                  [](Image& i, int m) {
                      // Here 2 and 3 are the gap. As with the type, the number is tested before
                      // the cast, so SetFillMethod sees only 0, 1 or 4.
                      if (m != 0 && m != 1 && m != 4) throw std::out_of_range("Image.fillMethod " + std::to_string(m) + " is not 0, 1 or 4");
                      i.SetFillMethod(Image::FillMethod(m));
                  })
        .Property("fillOrigin", &Image::fillOrigin, &Image::SetFillOrigin)
        .Property("fillAmount", &Image::fillAmount, &Image::SetFillAmount)
        .Property("fillClockwise", &Image::fillClockwise, &Image::SetFillClockwise)
        .Property("fillCenter", &Image::fillCenter, &Image::SetFillCenter)
        .Property("preserveAspect", &Image::preserveAspect, &Image::SetPreserveAspect)
        .Method("SetNativeSize", &Image::SetNativeSize);

    // Pictures a raw image shows (QR codes, content textures).
    LuaClass<Engine::Texture2D>(L, "Engine.Texture2D")
        .Base<Engine::Object>()
        .Property("width", &Engine::Texture2D::Width)
        .Property("height", &Engine::Texture2D::Height);
    // The texture arrives as a Ref by value and is moved into the setter, which avoids a second
    // reference-count change.
    LuaClass<RawImage>(L, "Engine.UI.RawImage")
        .Base<Graphic>()
        .Property("texture", &RawImage::texture, [](RawImage& r, Engine::Ref<Engine::Texture2D> t) { r.SetTexture(std::move(t)); })
        .Property("uvRect", &RawImage::uvRect, [](RawImage& r, const Rect& uv) { r.SetUvRect(uv); })
        .Method("SetNativeSize", &RawImage::SetNativeSize);

    // Enum properties are exchanged as integers and checked on write: fontStyle 0..3, alignment
    // 0..8 and both overflow modes 0..1. The preferred sizes and lineCount take a mutable Text,
    // unlike the other getters, so reading them must not be treated as a call on a const label.
    LuaClass<Text>(L, "Engine.UI.Text")
        .Base<Graphic>()
        .Property("text", &Text::text, [](Text& t, std::string s) { t.SetText(std::move(s)); })
        .Property("font", &Text::font, [](Text& t, std::string s) { t.SetFont(std::move(s)); })
        .Property("fontSize", &Text::fontSize, &Text::SetFontSize)
        .Property("fontStyle", [](const Text& t) { return int(t.fontStyle()); },
                  [](Text& t, int s) { t.SetFontStyle(Checked<FontStyle>(s, 0, 3, "fontStyle")); })
        .Property("alignment", [](const Text& t) { return int(t.alignment()); },
                  [](Text& t, int a) { t.SetAlignment(Checked<TextAnchor>(a, 0, 8, "alignment")); })
        .Property("horizontalOverflow", [](const Text& t) { return int(t.horizontalOverflow()); },
                  [](Text& t, int m) { t.SetHorizontalOverflow(Checked<HorizontalWrapMode>(m, 0, 1, "horizontalOverflow")); })
        .Property("verticalOverflow", [](const Text& t) { return int(t.verticalOverflow()); },
                  [](Text& t, int m) { t.SetVerticalOverflow(Checked<VerticalWrapMode>(m, 0, 1, "verticalOverflow")); })
        .Property("lineSpacing", &Text::lineSpacing, &Text::SetLineSpacing)
        .Property("preferredWidth", [](Text& t) { return t.preferredWidth(); })
        .Property("preferredHeight", [](Text& t) { return t.preferredHeight(); })
        .Property("lineCount", [](Text& t) { return int64_t(t.layout().lines.size()); });

    // alignment is bound again under the name Text uses, but it goes through the alignment code of
    // RichText. The 0..8 check of the Text property is not applied on this path, and numbers
    // should not be carried over from one kind of label to the other.
    LuaClass<RichText>(L, "Engine.UI.RichText")
        .Base<Text>()
        .Property("richText", &RichText::richText, &RichText::SetRichText)
        .Property("alignment", &RichText::alignmentCode, &RichText::SetAlignmentCode)
        .Property("enableWordWrapping", &RichText::enableWordWrapping, &RichText::SetEnableWordWrapping)
        .Property("parsedText", &RichText::parsedText)
        .Method("SetColorGP", [](RichText& r, std::string name) { return r.SetColorGP(name); });

    LuaClass<ColorGradientPresets>(L, "Engine.UI.ColorGradientPresets")
        .Static("Register", [](std::string name, std::string topLeft, std::string topRight, std::string bottomLeft,
                               std::string bottomRight) {
            // The corners go in as top left, top right, bottom left, bottom right. All four texts
            // are parsed before Register is called, so one bad colour throws and no preset is
            // registered with only some of its corners.
            ColorGradientPresets::Register(name, {HexOrThrow(topLeft), HexOrThrow(topRight), HexOrThrow(bottomLeft),
                                                  HexOrThrow(bottomRight)});
        })
        .Static("HashName", [](std::string name) { return int64_t(ColorGradientPresets::HashName(name)); });
}

// Listeners arrive as Delegates, and each Remove method passes the result of the removal back to
// the script. The remove-all methods clear the whole event, including listeners that C++ code
// added to it.
void BindControls(lua_State* L) {
    LuaClass<Selectable>(L, "Engine.UI.Selectable")
        .Base<Behaviour>()
        .Property("interactable", &Selectable::interactable, &Selectable::SetInteractable)
        .Property("currentSelectionState", [](const Selectable& s) { return int(s.currentSelectionState()); })
        .Method("SetColors", [](Selectable& s, std::string normal, std::string highlighted, std::string pressed,
                                std::optional<std::string> disabled) {
            // Starts from a copy of the current block, so whatever the script does not name keeps
            // its value.
            ColorBlock cb = s.colors();
            cb.normalColor = HexOrThrow(normal);
            // One text sets two states: a selected control looks the same as a highlighted one.
            cb.highlightedColor = cb.selectedColor = HexOrThrow(highlighted);
            cb.pressedColor = HexOrThrow(pressed);
            // Without a fourth colour the present disabled colour stays.
            if (disabled) cb.disabledColor = HexOrThrow(*disabled);
            // Applied in one go at the end. If any text above fails to parse, the exception leaves
            // the control with all its old colours.
            s.SetColors(cb);
        });

    LuaClass<Button>(L, "Engine.UI.Button")
        .Base<Selectable>()
        .Method("AddClickListener", [](Button& b, Delegate<void()> f) { b.onClick.Add(std::move(f)); })
        .Method("RemoveClickListener", [](Button& b, Delegate<void()> f) { return b.onClick.Remove(f); })
        .Method("RemoveAllClickListeners", [](Button& b) { b.onClick.Clear(); });

    // Assigning isOn and calling SetIsOnWithoutNotify are separate paths to separate C++ setters.
    // The group property passes a plain ToggleGroup pointer in both directions, so the binding
    // itself does not keep the group alive.
    LuaClass<Toggle>(L, "Engine.UI.Toggle")
        .Base<Selectable>()
        .Property("isOn", &Toggle::isOn, &Toggle::SetIsOn)
        .Method("SetIsOnWithoutNotify", &Toggle::SetIsOnWithoutNotify)
        .Property("group", [](const Toggle& t) { return t.group(); }, [](Toggle& t, ToggleGroup* g) { t.SetGroup(g); })
        .Method("AddValueChangedListener", [](Toggle& t, Delegate<void(bool)> f) { t.onValueChanged.Add(std::move(f)); })
        .Method("RemoveValueChangedListener", [](Toggle& t, Delegate<void(bool)> f) { return t.onValueChanged.Remove(f); });
    LuaClass<ToggleGroup>(L, "Engine.UI.ToggleGroup")
        .Base<Behaviour>()
        .Property("allowSwitchOff", [](const ToggleGroup& g) { return g.allowSwitchOff; },
                  [](ToggleGroup& g, bool v) { g.allowSwitchOff = v; })
        .Method("AnyTogglesOn", &ToggleGroup::AnyTogglesOn);

    // The direction is the one property checked here, 0..3, because it is cast to an enum. The
    // limits, the value and the normalized value are handed to the slider's own setters as they
    // come.
    LuaClass<Slider>(L, "Engine.UI.Slider")
        .Base<Selectable>()
        .Property("minValue", &Slider::minValue, &Slider::SetMinValue)
        .Property("maxValue", &Slider::maxValue, &Slider::SetMaxValue)
        .Property("value", &Slider::value, &Slider::SetValue)
        .Property("normalizedValue", &Slider::normalizedValue, &Slider::SetNormalizedValue)
        .Property("wholeNumbers", &Slider::wholeNumbers, &Slider::SetWholeNumbers)
        .Property("direction", [](const Slider& s) { return int(s.direction()); },
                  [](Slider& s, int d) { s.SetDirection(Checked<Slider::Direction>(d, 0, 3, "direction")); })
        .Property("fillRect", [](const Slider& s) { return s.fillRect(); }, [](Slider& s, RectTransform* r) { s.SetFillRect(r); })
        .Property("handleRect", [](const Slider& s) { return s.handleRect(); },
                  [](Slider& s, RectTransform* r) { s.SetHandleRect(r); })
        .Method("SetValueWithoutNotify", &Slider::SetValueWithoutNotify)
        .Method("AddValueChangedListener", [](Slider& s, Delegate<void(float)> f) { s.onValueChanged.Add(std::move(f)); })
        .Method("RemoveValueChangedListener", [](Slider& s, Delegate<void(float)> f) { return s.onValueChanged.Remove(f); });

    // The event passes a kind and a data object, while Lua listeners expect a name and two
    // numbers, so each function is wrapped in a lambda that captures it by value. What the event
    // stores is that wrapper and not the function, so listeners are taken off all together through
    // RemoveAllListeners.
    LuaClass<PointerEvents>(L, "Engine.UI.PointerEvents")
        .Base<Behaviour>()
        .Method("AddListener", [](PointerEvents& p, PointerListener f) {
            // fn(kind, x, y): kind "Enter", "Exit", "Down", "Up", "Click", "BeginDrag", "Drag", "EndDrag", "LongPress".
            p.onEvent.Add([f](PointerEventKind k, PointerEventData& d) { f(KindName(k), d.position.x, d.position.y); });
        })
        .Method("RemoveAllListeners", [](PointerEvents& p) { p.onEvent.Clear(); });
}

// LayoutElement and most of LayoutGroup are bound as plain fields, so assigning one runs no setter
// and no range check in this code.
void BindLayoutAndInput(lua_State* L) {
    LuaClass<LayoutElement>(L, "Engine.UI.LayoutElement")
        .Base<Behaviour>()
        .Field("ignoreLayout", &LayoutElement::ignoreLayout)
        .Field("minWidth", &LayoutElement::minWidth)
        .Field("minHeight", &LayoutElement::minHeight)
        .Field("preferredWidth", &LayoutElement::preferredWidth)
        .Field("preferredHeight", &LayoutElement::preferredHeight)
        .Field("flexibleWidth", &LayoutElement::flexibleWidth)
        .Field("flexibleHeight", &LayoutElement::flexibleHeight);
    LuaClass<LayoutGroup>(L, "Engine.UI.LayoutGroup")
        .Base<Behaviour>()
        .Field("spacing", &LayoutGroup::spacing)
        .Field("childForceExpandWidth", &LayoutGroup::childForceExpandWidth)
        .Field("childForceExpandHeight", &LayoutGroup::childForceExpandHeight)
        .Method("SetPadding", [](LayoutGroup& g, float left, float right, float top, float bottom) {
            // The order is left, right, top, bottom, not clockwise: SetPadding(10, 10, 4, 0) gives
            // ten on both sides, four at the top and none at the bottom. All four sides are
            // replaced at once.
            g.padding = {left, right, top, bottom};
        });
    // This class and the vertical one below add nothing themselves; spacing, the expand flags and
    // SetPadding come from LayoutGroup, which is bound just before them.
    LuaClass<HorizontalLayoutGroup>(L, "Engine.UI.HorizontalLayoutGroup").Base<LayoutGroup>();
    LuaClass<VerticalLayoutGroup>(L, "Engine.UI.VerticalLayoutGroup").Base<LayoutGroup>();

    // Getters only, so scripts can read the screen's size and dpi but not change them.
    LuaClass<Screen>(L, "Engine.Screen")
        .StaticProperty("width", &Screen::width)
        .StaticProperty("height", &Screen::height)
        .StaticProperty("dpi", &Screen::dpi);
    // Pointer input as the host feeds it (screen pixels, origin bottom-left), for scripted checks.
    LuaClass<PointerInput>(L, "Engine.UI.PointerInput")
        .Static("Down", [](float x, float y) { PointerInput::Down({x, y}); })
        .Static("Move", [](float x, float y) { PointerInput::Move({x, y}); })
        .Static("Up", [](float x, float y) { PointerInput::Up({x, y}); })
        .Static("Click", [](float x, float y) {
            // A click is a press followed by a release at the same point, with no Move between
            // them. The order matters, as a release without an earlier press is not a click.
            PointerInput::Down({x, y});
            PointerInput::Up({x, y});
        });
}

}  // namespace

// Prepares one interpreter for UI scripts. The four Bind functions run on each call because their
// results belong to L, while the component kinds below belong to the process.
void BindUI(lua_State* L) {
    RegisterUIComponents();
    static std::once_flag once;
    // The lookup table for kinds is shared C++ state with no link to L, so it is filled a single
    // time even when several interpreters are set up.
    std::call_once(once, [] {
        // The strings repeat the names given to LuaClass above, so a kind is looked up by the same
        // name scripts know it by. Renaming a class means changing both places.
        RegisterComponentKind<Graphic>("Engine.UI.Graphic");
        RegisterComponentKind<Selectable>("Engine.UI.Selectable");
        RegisterComponentKind<Text>("Engine.UI.Text");
        RegisterComponentKind<LayoutGroup>("Engine.UI.LayoutGroup");
    });
    // Classes named as a base within these functions are bound before the classes that build on
    // them, for example Selectable before Button and Graphic before Image. Keep that order when
    // adding a class.
    BindCanvas(L);
    BindGraphics(L);
    BindControls(L);
    BindLayoutAndInput(L);
}

}  // namespace Kelo::detail
