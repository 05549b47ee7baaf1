// The UI canvas as scripts see it, under the namespace "Engine.UI": textures, sprites and fonts
// (under "Engine"), canvases and scalers, graphics
// (colours as "RRGGBBAA" texts or SetColor(r, g, b[, a])), images, raw images, text and rich-text
// labels, selectable controls with their listeners, layout components, pointer events and the
// screen. Listeners are Lua functions; one may destroy the control that called it.
#include "lua/bindings/LuaMath.h"

#include <algorithm>
#include <cmath>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <tuple>
#include <vector>

#include "lua/bindings/ComponentLookup.h"
#include "lua/bindings/HostBindings.h"
#include "platform/assets/FontAsset.h"
#include "platform/assets/Material.h"
#include "platform/assets/Resources.h"
#include "platform/assets/Sprite.h"
#include "platform/assets/Texture2D.h"
#include "platform/lua/binding/LuaClass.h"
#include "platform/ui/Canvas.h"
#include "platform/ui/Image.h"
#include "platform/ui/InputField.h"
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
using Engine::Lua::LuaEnum;

namespace {

Color HexOrThrow(const std::string& text) {
    auto c = ParseHexColor(text);
    if (!c) throw std::invalid_argument("'" + text + "' is not a colour (RRGGBB or RRGGBBAA)");
    return *c;
}

template <class E>
E Checked(int v, int lo, int hi, const char* what) {
    if (v < lo || v > hi)
        throw std::out_of_range(std::string(what) + " " + std::to_string(v) + " is out of range (" + std::to_string(lo) +
                                ".." + std::to_string(hi) + ")");
    return static_cast<E>(v);
}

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

void BindCanvas(lua_State* L) {
    LuaClass<Canvas>(L, "Engine.UI.Canvas")
        .Base<Behaviour>()
        .Property("sortingOrder", &Canvas::sortingOrder, &Canvas::SetSortingOrder)
        .Property("overrideSorting", &Canvas::overrideSorting, &Canvas::SetOverrideSorting)
        .Property("scaleFactor", &Canvas::scaleFactor)
        .Property("isRootCanvas", &Canvas::isRootCanvas);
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
    LuaClass<RectMask2D>(L, "Engine.UI.RectMask2D").Base<Behaviour>();
}

// Textures and sprites made by scripts are loose assets: they live while a script value, a
// component or a sprite holds them, and an unused-asset sweep frees them like any other.
constexpr int kMaxScriptTextureSide = 4096;

Ref<Texture2D> NewTexture(int width, int height, std::optional<std::string> name) {
    if (width < 1 || height < 1 || width > kMaxScriptTextureSide || height > kMaxScriptTextureSide)
        throw std::out_of_range("Texture2D size " + std::to_string(width) + "x" + std::to_string(height) +
                                " is outside 1.." + std::to_string(kMaxScriptTextureSide) + " a side");
    // White and opaque, so a tint shows as it is.
    auto texture = std::make_unique<Texture2D>(name.value_or("Texture2D"), width, height,
                                               std::vector<uint8_t>(size_t(width) * size_t(height) * 4, 255));
    Ref<Texture2D> ref(texture.get());
    std::vector<std::unique_ptr<Object>> adopt;
    adopt.push_back(std::move(texture));
    Resources::AdoptLooseAssets(std::move(adopt));
    return ref;
}

uint8_t* PixelAt(Texture2D& t, int x, int y) {
    if (x < 0 || y < 0 || x >= t.Width() || y >= t.Height())
        throw std::out_of_range("pixel (" + std::to_string(x) + ", " + std::to_string(y) + ") is outside the " +
                                std::to_string(t.Width()) + "x" + std::to_string(t.Height()) + " texture");
    // Scripts address pixels from the bottom-left corner, as sprite rectangles do; rows are stored from the top.
    return &t.Pixels()[(size_t(t.Height() - 1 - y) * size_t(t.Width()) + size_t(x)) * 4];
}

void SetBytes(uint8_t* px, const Color& c) {
    auto b = [](float v) { return uint8_t(std::lround(std::clamp(v, 0.0f, 1.0f) * 255)); };
    px[0] = b(c.r), px[1] = b(c.g), px[2] = b(c.b), px[3] = b(c.a);
}

Ref<Sprite> NewSprite(Texture2D& texture, const Rect& rect, std::optional<glm::vec2> pivot, std::optional<float> left,
                      std::optional<float> bottom, std::optional<float> right, std::optional<float> top,
                      std::optional<float> pixelsPerUnit) {
    const float w = float(texture.Width()), h = float(texture.Height());
    if (!(rect.x >= 0 && rect.y >= 0 && rect.width > 0 && rect.height > 0 && rect.x + rect.width <= w &&
          rect.y + rect.height <= h))
        throw std::out_of_range("sprite rectangle (" + std::to_string(rect.x) + ", " + std::to_string(rect.y) + ", " +
                                std::to_string(rect.width) + ", " + std::to_string(rect.height) + ") is not inside the " +
                                std::to_string(texture.Width()) + "x" + std::to_string(texture.Height()) + " texture");
    glm::vec4 border(left.value_or(0), bottom.value_or(0), right.value_or(0), top.value_or(0));
    if (border.x < 0 || border.y < 0 || border.z < 0 || border.w < 0 || border.x + border.z > rect.width ||
        border.y + border.w > rect.height)
        throw std::out_of_range("sprite borders do not fit its rectangle");
    const float ppu = pixelsPerUnit.value_or(Sprite::kDefaultPixelsPerUnit);
    if (!(ppu > 0)) throw std::out_of_range("pixelsPerUnit must be above 0");
    auto sprite = std::make_unique<Sprite>(texture.Name(), Ref<Texture2D>(&texture),
                                           glm::vec4(rect.x, rect.y, rect.width, rect.height),
                                           pivot.value_or(glm::vec2(0.5f, 0.5f)), border, ppu);
    Ref<Sprite> ref(sprite.get());
    std::vector<std::unique_ptr<Object>> adopt;
    adopt.push_back(std::move(sprite));
    Resources::AdoptLooseAssets(std::move(adopt));
    return ref;
}

void BindAssets(lua_State* L) {
    LuaClass<Texture2D>(L, "Engine.Texture2D")
        .Base<Object>()
        .Constructor([](int width, int height, std::optional<std::string> name) { return NewTexture(width, height, std::move(name)); })
        .Property("width", &Texture2D::Width)
        .Property("height", &Texture2D::Height)
        .Method("SetPixel", [](Texture2D& t, int x, int y, std::string hex) { SetBytes(PixelAt(t, x, y), HexOrThrow(hex)); })
        .Method("GetPixel", [](Texture2D& t, int x, int y) {
            const uint8_t* px = PixelAt(t, x, y);
            return FormatHexColor({px[0] / 255.0f, px[1] / 255.0f, px[2] / 255.0f, px[3] / 255.0f});
        })
        .Method("Fill", [](Texture2D& t, std::string hex) {
            const Color c = HexOrThrow(hex);
            for (size_t i = 0; i + 3 < t.Pixels().size(); i += 4) SetBytes(&t.Pixels()[i], c);
        });
    LuaClass<Sprite>(L, "Engine.Sprite")
        .Base<Object>()
        // Sprite.Create(texture, rect[, pivot[, left, bottom, right, top[, pixelsPerUnit]]])
        .Static("Create", &NewSprite)
        .Property("texture", [](const Sprite& s) { return s.Texture(); })
        .Property("rect", [](const Sprite& s) {
            const glm::vec4 r = s.Rect();
            return Rect{r.x, r.y, r.z, r.w};
        })
        .Property("pivot", [](const Sprite& s) { return s.Pivot(); })
        .Property("pixelsPerUnit", &Sprite::PixelsPerUnit)
        .Method("GetBorder", [](const Sprite& s) {
            const glm::vec4 b = s.Border();
            return std::make_tuple(b.x, b.y, b.z, b.w);
        });
    // Colours of materials are "RRGGBBAA" texts, as graphics' are.
    LuaClass<Material>(L, "Engine.Material")
        .Base<Object>()
        .Constructor([](std::string shaderName) {
            auto material = std::make_unique<Material>(shaderName, shaderName);
            Ref<Material> ref(material.get());
            std::vector<std::unique_ptr<Object>> adopt;
            adopt.push_back(std::move(material));
            Resources::AdoptLooseAssets(std::move(adopt));
            return ref;
        })
        .Property("shaderName", &Material::ShaderName)
        .Method("HasProperty", [](const Material& m, std::string name) { return m.HasProperty(name); })
        .Method("GetFloat", [](const Material& m, std::string name) { return m.GetFloat(name); })
        .Method("SetFloat", [](Material& m, std::string name, float v) { m.SetFloat(name, v); })
        .Method("GetColor", [](const Material& m, std::string name) {
            const glm::vec4 c = m.GetColor(name);
            return FormatHexColor({c.r, c.g, c.b, c.a});
        })
        .Method("SetColor", [](Material& m, std::string name, std::string hex) {
            const Color c = HexOrThrow(hex);
            m.SetColor(name, {c.r, c.g, c.b, c.a});
        })
        .Method("GetTexture", [](const Material& m, std::string name) { return m.GetTexture(name); })
        .Method("SetTexture", [](Material& m, std::string name, Texture2D* t) { m.SetTexture(name, Ref<Texture2D>(t)); });
    LuaClass<FontAsset>(L, "Engine.Font").Base<Object>().Property("byteCount", [](const FontAsset& f) {
        return int64_t(f.Bytes() ? f.Bytes()->size() : 0);
    });
}

void BindGraphics(lua_State* L) {
    LuaClass<Graphic>(L, "Engine.UI.Graphic")
        .Base<Behaviour>()
        .Property("color", [](const Graphic& g) { return FormatHexColor(g.color()); },
                  [](Graphic& g, std::string hex) { g.SetColor(HexOrThrow(hex)); })
        .Method("SetColor", [](Graphic& g, float r, float gr, float b, std::optional<float> a) {
            g.SetColor({r, gr, b, a.value_or(1.0f)});
        })
        .Property("alpha", [](const Graphic& g) { return g.color().a; },
                  [](Graphic& g, float a) { Color c = g.color(); c.a = a; g.SetColor(c); })
        .Property("raycastTarget", &Graphic::raycastTarget, &Graphic::SetRaycastTarget)
        .Property("material", &Graphic::material, [](Graphic& g, Material* m) { g.SetMaterial(Ref<Material>(m)); })
        .Property("mainTexture", [](const Graphic& g) {
            // the texture the graphic draws with, as a texture object when it is one
            if (Material* m = g.material().Get())
                if (auto t = m->GetTexture("_MainTex")) return t;
            if (auto* i = dynamic_cast<const Image*>(&g)) return i->sprite() ? i->sprite()->Texture() : Ref<Texture2D>();
            if (auto* r = dynamic_cast<const RawImage*>(&g)) return r->texture();
            return Ref<Texture2D>();
        })
        .Method("SetVerticesDirty", &Graphic::SetVerticesDirty)
        .Property("vertexCount", [](const Graphic& g) { return int64_t(g.mesh().vertices.size()); });

    LuaClass<Image>(L, "Engine.UI.Image")
        .Base<Graphic>()
        .Property("type", [](const Image& i) { return int(i.type()); },
                  [](Image& i, int t) {
                      if (t != 0 && t != 1 && t != 3) throw std::out_of_range("Image.type " + std::to_string(t) + " is not 0, 1 or 3");
                      i.SetType(Image::Type(t));
                  })
        .Property("fillMethod", [](const Image& i) { return int(i.fillMethod()); },
                  [](Image& i, int m) {
                      if (m != 0 && m != 1 && m != 4) throw std::out_of_range("Image.fillMethod " + std::to_string(m) + " is not 0, 1 or 4");
                      i.SetFillMethod(Image::FillMethod(m));
                  })
        .Property("fillOrigin", &Image::fillOrigin, &Image::SetFillOrigin)
        .Property("fillAmount", &Image::fillAmount, &Image::SetFillAmount)
        .Property("fillClockwise", &Image::fillClockwise, &Image::SetFillClockwise)
        .Property("fillCenter", &Image::fillCenter, &Image::SetFillCenter)
        .Property("preserveAspect", &Image::preserveAspect, &Image::SetPreserveAspect)
        .Property("sprite", &Image::sprite, [](Image& i, Sprite* s) { i.SetSprite(Ref<Sprite>(s)); })
        .Method("SetNativeSize", &Image::SetNativeSize);

    // Pictures a raw image shows (QR codes, content textures).
    LuaClass<Engine::Texture2D>(L, "Engine.Texture2D")
        .Base<Engine::Object>()
        .Property("width", &Engine::Texture2D::Width)
        .Property("height", &Engine::Texture2D::Height);
    LuaClass<RawImage>(L, "Engine.UI.RawImage")
        .Base<Graphic>()
        // a texture from a QR code or a load (Kelo.ResourceManager.Instance:Load of a picture); anything else clears it
        .Property("texture", &RawImage::texture,
                  [](RawImage& r, Engine::Ref<Engine::Object> o) { r.SetTexture(Engine::RefCast<Engine::Texture2D>(o)); })
        .Property("uvRect", &RawImage::uvRect, [](RawImage& r, const Rect& uv) { r.SetUvRect(uv); })
        .Property("texture", &RawImage::texture, [](RawImage& r, Texture2D* t) { r.SetTexture(Ref<Texture2D>(t)); })
        .Method("SetNativeSize", &RawImage::SetNativeSize);

    LuaClass<Text>(L, "Engine.UI.Text")
        .Base<Graphic>()
        .Property("text", &Text::text, [](Text& t, std::string s) { t.SetText(std::move(s)); })
        .Property("font", &Text::font, [](Text& t, std::string s) { t.SetFont(std::move(s)); })
        .Property("fontAsset", &Text::fontAsset, [](Text& t, FontAsset* f) { t.SetFontAsset(Ref<FontAsset>(f)); })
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
            ColorGradientPresets::Register(name, {HexOrThrow(topLeft), HexOrThrow(topRight), HexOrThrow(bottomLeft),
                                                  HexOrThrow(bottomRight)});
        })
        .Static("HashName", [](std::string name) { return int64_t(ColorGradientPresets::HashName(name)); });
}

void BindControls(lua_State* L) {
    LuaClass<Selectable>(L, "Engine.UI.Selectable")
        .Base<Behaviour>()
        .Property("interactable", &Selectable::interactable, &Selectable::SetInteractable)
        .Property("currentSelectionState", [](const Selectable& s) { return int(s.currentSelectionState()); })
        .Property("targetGraphic", &Selectable::targetGraphic,
                  [](Selectable& s, Graphic* g) { s.SetTargetGraphic(Ref<Graphic>(g)); })
        .Method("SetColors", [](Selectable& s, std::string normal, std::string highlighted, std::string pressed,
                                std::optional<std::string> disabled) {
            ColorBlock cb = s.colors();
            cb.normalColor = HexOrThrow(normal);
            cb.highlightedColor = cb.selectedColor = HexOrThrow(highlighted);
            cb.pressedColor = HexOrThrow(pressed);
            if (disabled) cb.disabledColor = HexOrThrow(*disabled);
            s.SetColors(cb);
        });

    LuaClass<Button>(L, "Engine.UI.Button")
        .Base<Selectable>()
        .Method("AddClickListener", [](Button& b, Delegate<void()> f) { b.onClick.Add(std::move(f)); })
        .Method("RemoveClickListener", [](Button& b, Delegate<void()> f) { return b.onClick.Remove(f); })
        .Method("RemoveAllClickListeners", [](Button& b) { b.onClick.Clear(); });

    LuaClass<Toggle>(L, "Engine.UI.Toggle")
        .Base<Selectable>()
        .Property("isOn", &Toggle::isOn, &Toggle::SetIsOn)
        .Property("graphic", &Toggle::graphic, [](Toggle& t, Graphic* g) { t.SetGraphic(Ref<Graphic>(g)); })
        .Method("SetIsOnWithoutNotify", &Toggle::SetIsOnWithoutNotify)
        .Property("group", [](const Toggle& t) { return t.group(); }, [](Toggle& t, ToggleGroup* g) { t.SetGroup(g); })
        .Method("AddValueChangedListener", [](Toggle& t, Delegate<void(bool)> f) { t.onValueChanged.Add(std::move(f)); })
        .Method("RemoveValueChangedListener", [](Toggle& t, Delegate<void(bool)> f) { return t.onValueChanged.Remove(f); });
    LuaClass<ToggleGroup>(L, "Engine.UI.ToggleGroup")
        .Base<Behaviour>()
        .Property("allowSwitchOff", [](const ToggleGroup& g) { return g.allowSwitchOff; },
                  [](ToggleGroup& g, bool v) { g.allowSwitchOff = v; })
        .Method("AnyTogglesOn", &ToggleGroup::AnyTogglesOn);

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

    LuaClass<InputField>(L, "Engine.UI.InputField")
        .Base<Selectable>()
        .Property("text", &InputField::text, [](InputField& f, std::string t) { f.SetText(std::move(t)); })
        .Method("SetTextWithoutNotify", [](InputField& f, std::string t) { f.SetTextWithoutNotify(std::move(t)); })
        .Property("characterLimit", &InputField::characterLimit, &InputField::SetCharacterLimit)
        .Property("readOnly", [](const InputField& f) { return f.readOnly; }, [](InputField& f, bool v) { f.readOnly = v; })
        .Property("textComponent", &InputField::textComponent,
                  [](InputField& f, Text* t) { f.SetTextComponent(Ref<Text>(t)); })
        .Property("placeholder", &InputField::placeholder,
                  [](InputField& f, Graphic* g) { f.SetPlaceholder(Ref<Graphic>(g)); })
        .Property("isFocused", &InputField::isFocused)
        .Method("ActivateInputField", &InputField::ActivateInputField)
        .Method("DeactivateInputField", &InputField::DeactivateInputField)
        .Method("AddValueChangedListener", [](InputField& f, Delegate<void(std::string)> fn) { f.onValueChanged.Add(std::move(fn)); })
        .Method("AddEndEditListener", [](InputField& f, Delegate<void(std::string)> fn) { f.onEndEdit.Add(std::move(fn)); })
        .Method("RemoveAllListeners", [](InputField& f) {
            f.onValueChanged.Clear();
            f.onEndEdit.Clear();
        });

    LuaClass<PointerEvents>(L, "Engine.UI.PointerEvents")
        .Base<Behaviour>()
        .Method("AddListener", [](PointerEvents& p, PointerListener f) {
            // fn(kind, x, y): kind "Enter", "Exit", "Down", "Up", "Click", "BeginDrag", "Drag", "EndDrag", "LongPress".
            p.onEvent.Add([f](PointerEventKind k, PointerEventData& d) { f(KindName(k), d.position.x, d.position.y); });
        })
        .Method("RemoveAllListeners", [](PointerEvents& p) { p.onEvent.Clear(); });
}

void BindEnums(lua_State* L) {
    LuaEnum<TextAnchor>(L, "Engine.TextAnchor")
        .Value("UpperLeft", TextAnchor::UpperLeft)
        .Value("UpperCenter", TextAnchor::UpperCenter)
        .Value("UpperRight", TextAnchor::UpperRight)
        .Value("MiddleLeft", TextAnchor::MiddleLeft)
        .Value("MiddleCenter", TextAnchor::MiddleCenter)
        .Value("MiddleRight", TextAnchor::MiddleRight)
        .Value("LowerLeft", TextAnchor::LowerLeft)
        .Value("LowerCenter", TextAnchor::LowerCenter)
        .Value("LowerRight", TextAnchor::LowerRight);
    LuaEnum<FontStyle>(L, "Engine.FontStyle")
        .Value("Normal", FontStyle::Normal)
        .Value("Bold", FontStyle::Bold)
        .Value("Italic", FontStyle::Italic)
        .Value("BoldAndItalic", FontStyle::BoldAndItalic);
}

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
            g.padding = {left, right, top, bottom};
        });
    LuaClass<HorizontalLayoutGroup>(L, "Engine.UI.HorizontalLayoutGroup").Base<LayoutGroup>();
    LuaClass<VerticalLayoutGroup>(L, "Engine.UI.VerticalLayoutGroup").Base<LayoutGroup>();

    LuaEnum<ScreenOrientation>(L, "Engine.ScreenOrientation")
        .Value("Portrait", ScreenOrientation::Portrait)
        .Value("PortraitUpsideDown", ScreenOrientation::PortraitUpsideDown)
        .Value("LandscapeLeft", ScreenOrientation::LandscapeLeft)
        .Value("LandscapeRight", ScreenOrientation::LandscapeRight);
    LuaClass<Screen>(L, "Engine.Screen")
        .StaticProperty("width", &Screen::width)
        .StaticProperty("height", &Screen::height)
        .StaticProperty("dpi", &Screen::dpi)
        .StaticProperty("safeArea", &Screen::safeArea)
        .StaticProperty("orientation", [] { return int(Screen::orientation()); });
    // Pointer input as the host feeds it (screen pixels, origin bottom-left), for scripted checks.
    LuaClass<PointerInput>(L, "Engine.UI.PointerInput")
        .Static("Down", [](float x, float y) { PointerInput::Down({x, y}); })
        .Static("Move", [](float x, float y) { PointerInput::Move({x, y}); })
        .Static("Up", [](float x, float y) { PointerInput::Up({x, y}); })
        .Static("Type", [](std::string utf8) { InputField::QueueText(utf8); })
        .Static("Key", [](std::string key) {
            if (key == "Backspace") InputField::QueueKey(InputField::Key::Backspace);
            else if (key == "Return") InputField::QueueKey(InputField::Key::Return);
            else if (key == "Escape") InputField::QueueKey(InputField::Key::Escape);
            else throw std::invalid_argument("'" + key + "' is not a key (Backspace, Return, Escape)");
        })
        .Static("Click", [](float x, float y) {
            PointerInput::Down({x, y});
            PointerInput::Up({x, y});
        });
}

}  // namespace

void BindUI(lua_State* L) {
    RegisterUIComponents();
    static std::once_flag once;
    std::call_once(once, [] {
        RegisterComponentKind<Graphic>("Engine.UI.Graphic");
        RegisterComponentKind<Selectable>("Engine.UI.Selectable");
        RegisterComponentKind<Text>("Engine.UI.Text");
        RegisterComponentKind<LayoutGroup>("Engine.UI.LayoutGroup");
    });
    BindAssets(L);
    BindEnums(L);
    BindCanvas(L);
    BindGraphics(L);
    BindControls(L);
    BindLayoutAndInput(L);
}

}  // namespace Kelo::detail
