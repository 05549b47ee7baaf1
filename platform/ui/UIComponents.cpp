/*
 * Fills UI components from the JSON of a template. RegisterUIComponents() pairs type names with
 * reader functions; a reader wraps its JSON and error string in a Fields, usually copies the
 * component's current values into locals, lets the getters overwrite those that are present, and
 * then applies them through the setters. An absent field therefore keeps its value, and a wrong
 * one ends the read with false and a message. Assets are resolved during the read, while
 * references to other objects are deferred until the tree is built, so those setters run after the
 * reader has returned.
 */
#include "platform/ui/UIComponents.h"

#include <cctype>
#include <cmath>
#include <cstdio>
#include <mutex>

#include <rapidjson/document.h>

#include "platform/assets/FontAsset.h"
#include "platform/assets/Material.h"
#include "platform/assets/TemplateInstantiator.h"
#include "platform/engine/ComponentRegistry.h"
#include "platform/ui/Canvas.h"
#include "platform/ui/Image.h"
#include "platform/ui/InputField.h"
#include "platform/ui/Layout.h"
#include "platform/ui/RawImage.h"
#include "platform/ui/RichText.h"
#include "platform/ui/Selectable.h"
#include "platform/ui/Text.h"

namespace Engine {

// Takes six or eight hex digits with an optional leading '#', and returns nothing for other input.
// Six digits get full alpha: "FF8000" becomes 0xFF8000FF, which is red 1, green 128/255, blue 0,
// alpha 1.
std::optional<Color> ParseHexColor(const std::string& text) {
    std::string hex = !text.empty() && text[0] == '#' ? text.substr(1) : text;
    if (hex.size() != 6 && hex.size() != 8) return std::nullopt;
    // std::stoul alone is too lenient: it accepts signs, leading spaces and a "0x" prefix, so the
    // six characters "0x12FF" would pass. It also throws when it finds no digits, which this check
    // rules out. The cast is needed because std::isxdigit is undefined for negative char values.
    for (char c : hex) if (!std::isxdigit(static_cast<unsigned char>(c))) return std::nullopt;
    unsigned long n = std::stoul(hex, nullptr, 16);
    if (hex.size() == 6) n = (n << 8) | 0xFF;
    return Color(float((n >> 24) & 0xFF) / 255.0f, float((n >> 16) & 0xFF) / 255.0f, float((n >> 8) & 0xFF) / 255.0f,
                 float(n & 0xFF) / 255.0f);
}

std::string FormatHexColor(const Color& c) {
    // Clamping keeps each channel to two digits, so eight digits and the terminator fit the buffer
    // exactly. A channel of 0.5 gives 127.5, which rounds to 128 and prints as 80; NaN becomes 0,
    // as std::fmax returns the other operand.
    auto b = [](float v) { return unsigned(std::lround(std::fmin(std::fmax(v, 0.0f), 1.0f) * 255)); };
    char buf[9];
    std::snprintf(buf, sizeof buf, "%02X%02X%02X%02X", b(c.r), b(c.g), b(c.b), b(c.a));
    return buf;
}

namespace {

// A reader of one component's fields: every getter leaves the value alone when the field is
// absent and fails with the field's name when it has the wrong kind.
struct Fields {
    // Both members are references, so a Fields must not outlive the reader's arguments. That is
    // also why the const getters can still write the error.
    const JsonValue& json;
    std::string& error;
    const JsonValue* Find(const char* name) const {
        // JSON that isn't an object counts as having no fields, so the getters succeed and leave
        // the values alone.
        if (!json.IsObject()) return nullptr;
        auto it = json.FindMember(name);
        return it == json.MemberEnd() ? nullptr : &it->value;
    }
    // Returns false in every case, so that a getter can report and leave in one statement.
    bool Fail(const char* name, const char* want) const {
        error = std::string("field '") + name + "' must be " + want;
        return false;
    }
    bool Number(const char* name, float& out) const {
        const JsonValue* v = Find(name);
        if (!v) return true;
        if (!v->IsNumber() || !std::isfinite(v->GetDouble())) return Fail(name, "a number");
        out = v->GetFloat();
        return true;
    }
    bool Int(const char* name, int& out) const {
        const JsonValue* v = Find(name);
        if (!v) return true;
        // IsInt() goes by how the number was parsed: 3.0 is refused, as is a whole number that
        // doesn't fit in 32 bits.
        if (!v->IsInt()) return Fail(name, "an integer");
        out = v->GetInt();
        return true;
    }
    bool Bool(const char* name, bool& out) const {
        const JsonValue* v = Find(name);
        if (!v) return true;
        if (!v->IsBool()) return Fail(name, "true or false");
        out = v->GetBool();
        return true;
    }
    bool String(const char* name, std::string& out) const {
        const JsonValue* v = Find(name);
        if (!v) return true;
        if (!v->IsString()) return Fail(name, "a text");
        // Passing the length keeps text after an embedded null character.
        out.assign(v->GetString(), v->GetStringLength());
        return true;
    }
    template <int N>
    bool Vec(const char* name, glm::vec<N, float>& out) const {
        const JsonValue* v = Find(name);
        if (!v) return true;
        // The length is checked before indexing, because rapidjson's operator[] requires an index
        // in range. Elements are then written as they are checked, so a bad third element leaves
        // the first two already changed in `out`.
        if (!v->IsArray() || v->Size() != rapidjson::SizeType(N)) return Fail(name, "an array of numbers of the right length");
        for (int i = 0; i < N; ++i) {
            const auto& e = (*v)[rapidjson::SizeType(i)];
            if (!e.IsNumber()) return Fail(name, "an array of numbers");
            out[i] = e.GetFloat();
        }
        return true;
    }
    // [r, g, b, a] (0..1) or "RRGGBB[AA]".
    bool ColorField(const char* name, Color& out) const {
        const JsonValue* v = Find(name);
        if (!v) return true;
        if (v->IsString()) {
            auto c = ParseHexColor(v->GetString());
            if (!c) return Fail(name, "a colour (\"RRGGBB\", \"RRGGBBAA\" or [r, g, b, a])");
            out = *c;
            return true;
        }
        // Anything but a string must be an array of four numbers; these are taken as they are,
        // without clamping to 0..1.
        return Vec<4>(name, out);
    }
    // {"$asset": path}: the asset, through the instantiation's resolver.
    template <class T>
    bool Asset(const char* name, const std::function<void(Ref<T>)>& set) const {
        const JsonValue* v = Find(name);
        if (!v) return true;
        // An explicit null clears the asset by calling `set` with none, whereas an absent field
        // doesn't call `set` at all.
        if (v->IsNull()) {
            set(nullptr);
            return true;
        }
        // `set` runs before this returns, so callers may capture locals by reference. It also
        // means the asset stays applied if a later field of the same reader fails.
        auto found = ResolveAssetReference<T>(*v);
        if (!found) {
            error = std::string("field '") + name + "': " + found.Error();
            return false;
        }
        set(*found);
        return true;
    }
    // {"$object": path}: an object of the same template, handed to `set` once the tree is built.
    bool Object(const char* name, ObjectReferenceAssign set) const {
        const JsonValue* v = Find(name);
        if (!v) return true;
        std::string why;
        // A malformed reference fails here, while `set` is kept for later. It must not capture the
        // reader's locals by reference, since they are gone by then.
        if (!DeferObjectReference(*v, std::move(set), why)) {
            error = std::string("field '") + name + "': " + why;
            return false;
        }
        return true;
    }
    // A name from `names` (its index) or the index itself.
    template <size_t K>
    bool Choice(const char* name, const char* const (&names)[K], const int (&values)[K], int& out) const {
        const JsonValue* v = Find(name);
        if (!v) return true;
        // A number is matched against `values`, not used as a position in `names`. With the image
        // types {0, 1, 3}, 3 selects "Filled" and 2 is an error.
        if (v->IsInt()) {
            for (size_t i = 0; i < K; ++i) if (values[i] == v->GetInt()) { out = values[i]; return true; }
        } else if (v->IsString()) {
            // Names must match exactly, including case.
            for (size_t i = 0; i < K; ++i) if (std::string(names[i]) == v->GetString()) { out = values[i]; return true; }
        }
        return Fail(name, "one of its names or values");
    }
};

bool ReadGraphic(Graphic& g, const Fields& f) {
    Color c = g.color();
    bool raycast = g.raycastTarget();
    // Colour and raycast flag are read into locals first, so a mistake in either leaves the
    // graphic untouched, material included.
    if (!f.ColorField("color", c) || !f.Bool("raycastTarget", raycast)) return false;
    if (!f.Asset<Material>("material", [&g](Ref<Material> m) { g.SetMaterial(std::move(m)); })) return false;
    g.SetColor(c);
    g.SetRaycastTarget(raycast);
    return true;
}

bool ReadCanvas(Component& c, const JsonValue& json, std::string& error) {
    auto& canvas = static_cast<Canvas&>(c);
    Fields f{json, error};
    int order = canvas.sortingOrder();
    bool override = canvas.overrideSorting();
    if (!f.Int("sortingOrder", order) || !f.Bool("overrideSorting", override)) return false;
    canvas.SetSortingOrder(order);
    canvas.SetOverrideSorting(override);
    return true;
}

bool ReadScaler(Component& c, const JsonValue& json, std::string& error) {
    auto& s = static_cast<CanvasScaler&>(c);
    Fields f{json, error};
    static const char* const names[] = {"ConstantPixelSize", "ScaleWithScreenSize"};
    static const int values[] = {0, 1};
    int mode = int(s.uiScaleMode);
    // Only the mode needs a local, as Choice() writes an int. The other fields are written
    // straight into the scaler, so those read before a failure keep their new values.
    if (!f.Choice("uiScaleMode", names, values, mode) || !f.Number("scaleFactor", s.scaleFactor) ||
        !f.Vec<2>("referenceResolution", s.referenceResolution) || !f.Number("matchWidthOrHeight", s.matchWidthOrHeight))
        return false;
    s.uiScaleMode = CanvasScaler::ScaleMode(mode);
    return true;
}

bool ReadImage(Component& c, const JsonValue& json, std::string& error) {
    auto& img = static_cast<Image&>(c);
    Fields f{json, error};
    if (!ReadGraphic(img, f)) return false;
    static const char* const types[] = {"Simple", "Sliced", "Filled"};
    // Each value belongs to the name at the same index above and is cast to Image::Type below; the
    // numbering has a gap, so the two lists must be edited together.
    static const int typeValues[] = {0, 1, 3};
    static const char* const methods[] = {"Horizontal", "Vertical", "Radial360"};
    static const int methodValues[] = {0, 1, 4};
    int type = int(img.type()), method = int(img.fillMethod()), origin = img.fillOrigin();
    float amount = img.fillAmount();
    bool clockwise = img.fillClockwise(), centre = img.fillCenter(), aspect = img.preserveAspect();
    // The sprite goes on before the type and fill fields are checked, so an error in those leaves
    // the new sprite in place while the rest keep their old values.
    if (!f.Asset<Sprite>("sprite", [&img](Ref<Sprite> s) { img.SetSprite(std::move(s)); })) return false;
    if (!f.Choice("type", types, typeValues, type) || !f.Choice("fillMethod", methods, methodValues, method) ||
        !f.Int("fillOrigin", origin) || !f.Number("fillAmount", amount) || !f.Bool("fillClockwise", clockwise) ||
        !f.Bool("fillCenter", centre) || !f.Bool("preserveAspect", aspect))
        return false;
    img.SetType(Image::Type(type));
    img.SetFillMethod(Image::FillMethod(method));
    img.SetFillOrigin(origin);
    img.SetFillAmount(amount);
    img.SetFillClockwise(clockwise);
    img.SetFillCenter(centre);
    img.SetPreserveAspect(aspect);
    return true;
}

bool ReadRawImage(Component& c, const JsonValue& json, std::string& error) {
    auto& raw = static_cast<RawImage&>(c);
    Fields f{json, error};
    if (!ReadGraphic(raw, f)) return false;
    // The array order is x, y, width, height: [0, 0, 0.5, 1] covers half the texture's width and
    // its full height.
    glm::vec4 uv(raw.uvRect().x, raw.uvRect().y, raw.uvRect().width, raw.uvRect().height);
    if (!f.Vec<4>("uvRect", uv)) return false;
    if (!f.Asset<Texture2D>("texture", [&raw](Ref<Texture2D> t) { raw.SetTexture(std::move(t)); })) return false;
    raw.SetUvRect({uv.x, uv.y, uv.z, uv.w});
    return true;
}

bool ReadTextFields(Text& t, const Fields& f) {
    if (!ReadGraphic(t, f)) return false;
    std::string text = t.text(), font = t.font();
    float size = t.fontSize(), spacing = t.lineSpacing();
    static const char* const styles[] = {"Normal", "Bold", "Italic", "BoldAndItalic"};
    static const int styleValues[] = {0, 1, 2, 3};
    static const char* const anchors[] = {"UpperLeft", "UpperCenter", "UpperRight", "MiddleLeft", "MiddleCenter",
                                          "MiddleRight", "LowerLeft", "LowerCenter", "LowerRight"};
    static const int anchorValues[] = {0, 1, 2, 3, 4, 5, 6, 7, 8};
    static const char* const hwrap[] = {"Wrap", "Overflow"};
    static const char* const vwrap[] = {"Truncate", "Overflow"};
    static const int wrapValues[] = {0, 1};
    int style = int(t.fontStyle()), h = int(t.horizontalOverflow()), v = int(t.verticalOverflow());
    int anchor = int(t.alignment());
    // "font" has two forms: a string names a font, and anything else is read as an asset
    // reference, with null clearing the asset. In the asset form the local `font` keeps the
    // current name, so SetFont() below changes nothing and the name remains as the fallback. The
    // `v` declared here hides the overflow value `v` only within this if and its else.
    if (const JsonValue* v = f.Find("font"); v && !v->IsString()) {
        if (!f.Asset<FontAsset>("font", [&t](Ref<FontAsset> a) { t.SetFontAsset(std::move(a)); })) return false;
    } else if (!f.String("font", font)) {
        return false;
    }
    if (!f.String("text", text) || !f.Number("fontSize", size) ||
        !f.Number("lineSpacing", spacing) || !f.Choice("fontStyle", styles, styleValues, style) ||
        !f.Choice("horizontalOverflow", hwrap, wrapValues, h) || !f.Choice("verticalOverflow", vwrap, wrapValues, v))
        return false;
    // For a RichText, "alignment" is an integer code that ReadRichText() reads itself; Choice()
    // would refuse codes outside 0 to 8. `anchor` then still holds the current alignment and is
    // simply set again.
    if (!dynamic_cast<RichText*>(&t) && !f.Choice("alignment", anchors, anchorValues, anchor)) return false;
    // No setter runs until every field has been checked. Each one merely invalidates the layout,
    // so calling them in a row doesn't lay the text out each time.
    t.SetText(text);
    t.SetFont(font);
    t.SetFontSize(size);
    t.SetLineSpacing(spacing);
    t.SetFontStyle(FontStyle(style));
    t.SetAlignment(TextAnchor(anchor));
    t.SetHorizontalOverflow(HorizontalWrapMode(h));
    t.SetVerticalOverflow(VerticalWrapMode(v));
    return true;
}

bool ReadText(Component& c, const JsonValue& json, std::string& error) {
    return ReadTextFields(static_cast<Text&>(c), Fields{json, error});
}

bool ReadRichText(Component& c, const JsonValue& json, std::string& error) {
    auto& r = static_cast<RichText&>(c);
    Fields f{json, error};
    if (!ReadTextFields(r, f)) return false;
    bool rich = r.richText(), wrap = r.enableWordWrapping();
    int code = r.alignmentCode();
    // Starts empty instead of from the component, so a missing or empty preset leaves the gradient
    // as it is.
    std::string preset;
    if (!f.Bool("richText", rich) || !f.Int("alignment", code) || !f.Bool("enableWordWrapping", wrap) ||
        !f.String("colorGradientPreset", preset))
        return false;
    r.SetRichText(rich);
    r.SetAlignmentCode(code);
    r.SetEnableWordWrapping(wrap);
    // An unknown preset fails the read only after the other rich text fields have been applied.
    if (!preset.empty() && !r.SetColorGP(preset)) {
        error = "field 'colorGradientPreset' names no registered preset: " + preset;
        return false;
    }
    return true;
}

// The component of kind T on a referenced object, handed to `set` (a Ref, so a component gone
// before the tree is done is skipped).
template <class T, class C, class F>
ObjectReferenceAssign ComponentOn(C& holder, const char* kind, F set) {
    // The callback outlives the reader, so it holds the component through a Ref and copies the
    // rest. `kind` is copied as a bare pointer, so pass a string literal. An empty result means
    // success; other text says why the reference couldn't be assigned.
    return [self = Ref<C>(&holder), kind, set](GameObject& target) -> std::string {
        C* c = self.Get();
        if (!c) return "its component is gone";
        T* found = nullptr;
        // A rectangle is the object's own transform, so it is obtained by a cast and not by a
        // component lookup. An object whose transform is no RectTransform yields null and the "has
        // no rectangle" message.
        if constexpr (std::is_same_v<T, RectTransform>) found = dynamic_cast<RectTransform*>(&target.transform());
        else found = target.GetComponent<T>();
        if (!found) return "'" + target.Name() + "' has no " + kind;
        set(*c, Ref<T>(found));
        return {};
    };
}

bool ReadSelectableFields(Selectable& s, const Fields& f) {
    bool interactable = s.interactable();
    if (!f.Bool("interactable", interactable)) return false;
    // SetTargetGraphic() applies the state when the deferred call runs, so the graphic gets its
    // tint from the colours set below even though it arrives after them.
    if (!f.Object("targetGraphic", ComponentOn<Graphic>(s, "graphic", [](Selectable& c, Ref<Graphic> g) {
            c.SetTargetGraphic(std::move(g));
        })))
        return false;
    // Starting from the current block lets "colors" name just some entries; the others stay. It is
    // a copy, so a bad entry leaves the selectable's colours unchanged.
    ColorBlock cb = s.colors();
    if (const JsonValue* colors = f.Find("colors")) {
        if (!colors->IsObject()) return f.Fail("colors", "an object");
        // The nested reader shares the error string, so a message names the inner field, such as
        // 'pressedColor', without mentioning "colors".
        Fields cf{*colors, f.error};
        if (!cf.ColorField("normalColor", cb.normalColor) || !cf.ColorField("highlightedColor", cb.highlightedColor) ||
            !cf.ColorField("pressedColor", cb.pressedColor) || !cf.ColorField("selectedColor", cb.selectedColor) ||
            !cf.ColorField("disabledColor", cb.disabledColor) || !cf.Number("colorMultiplier", cb.colorMultiplier))
            return false;
    }
    s.SetColors(cb);
    s.SetInteractable(interactable);
    return true;
}

bool ReadSelectable(Component& c, const JsonValue& json, std::string& error) {
    return ReadSelectableFields(static_cast<Selectable&>(c), Fields{json, error});
}

bool ReadToggle(Component& c, const JsonValue& json, std::string& error) {
    auto& t = static_cast<Toggle&>(c);
    Fields f{json, error};
    bool on = t.isOn();
    if (!ReadSelectableFields(t, f) || !f.Bool("isOn", on)) return false;
    if (!f.Object("graphic", ComponentOn<Graphic>(t, "graphic", [](Toggle& c, Ref<Graphic> g) { c.SetGraphic(std::move(g)); })) ||
        !f.Object("group", ComponentOn<ToggleGroup>(t, "toggle group", [](Toggle& c, Ref<ToggleGroup> g) {
            c.SetGroup(std::move(g));
        })))
        return false;
    // Loading a template must not look like a user's click, so onValueChanged stays silent. The
    // graphic isn't attached yet; SetGraphic() calls ShowGraphic() when it arrives, which brings
    // it in line with this state.
    t.SetIsOnWithoutNotify(on);
    return true;
}

bool ReadSlider(Component& c, const JsonValue& json, std::string& error) {
    auto& s = static_cast<Slider&>(c);
    Fields f{json, error};
    float mn = s.minValue(), mx = s.maxValue(), value = s.value();
    bool whole = s.wholeNumbers();
    static const char* const dirs[] = {"LeftToRight", "RightToLeft", "BottomToTop", "TopToBottom"};
    static const int dirValues[] = {0, 1, 2, 3};
    int dir = int(s.direction());
    if (!ReadSelectableFields(s, f) || !f.Number("minValue", mn) || !f.Number("maxValue", mx) ||
        !f.Number("value", value) || !f.Bool("wholeNumbers", whole) || !f.Choice("direction", dirs, dirValues, dir))
        return false;
    // Both rectangles arrive after the values below are set. Their setters call UpdateVisuals(),
    // so they are placed by the final range, direction and value.
    if (!f.Object("fillRect", ComponentOn<RectTransform>(s, "rectangle", [](Slider& c, Ref<RectTransform> r) {
            c.SetFillRect(std::move(r));
        })) ||
        !f.Object("handleRect", ComponentOn<RectTransform>(s, "rectangle", [](Slider& c, Ref<RectTransform> r) {
            c.SetHandleRect(std::move(r));
        })))
        return false;
    // The value must come last, since the range and rounding setters pass the stored value through
    // SetValue(), which clamps it. Take a slider at 0 to 1 and JSON with maxValue 20 and value 15:
    // if 15 were stored first, SetMinValue() would cut it to the old maximum of 1.
    s.SetMinValue(mn);
    s.SetMaxValue(mx);
    s.SetWholeNumbers(whole);
    s.SetDirection(Slider::Direction(dir));
    s.SetValueWithoutNotify(value);
    return true;
}

bool ReadInputField(Component& c, const JsonValue& json, std::string& error) {
    auto& field = static_cast<InputField&>(c);
    Fields f{json, error};
    std::string text = field.text();
    int limit = field.characterLimit();
    // readOnly has no local, so it is written into the field as soon as it is read.
    if (!ReadSelectableFields(field, f) || !f.String("text", text) || !f.Int("characterLimit", limit) ||
        !f.Bool("readOnly", field.readOnly))
        return false;
    if (!f.Object("textComponent", ComponentOn<Text>(field, "text label", [](InputField& i, Ref<Text> t) {
            i.SetTextComponent(std::move(t));
        })) ||
        !f.Object("placeholder", ComponentOn<Graphic>(field, "graphic", [](InputField& i, Ref<Graphic> g) {
            i.SetPlaceholder(std::move(g));
        })))
        return false;
    // The limit goes in first, so the text is set under the new limit and not the old one. The
    // label and placeholder are attached later, when the text is already there.
    field.SetCharacterLimit(limit);
    field.SetTextWithoutNotify(text);
    return true;
}

bool ReadLayoutElement(Component& c, const JsonValue& json, std::string& error) {
    auto& e = static_cast<LayoutElement&>(c);
    Fields f{json, error};
    // The getters write directly into the element, and && stops at the first failure, so fields
    // before the bad one keep their new values.
    return f.Bool("ignoreLayout", e.ignoreLayout) && f.Number("minWidth", e.minWidth) && f.Number("minHeight", e.minHeight) &&
           f.Number("preferredWidth", e.preferredWidth) && f.Number("preferredHeight", e.preferredHeight) &&
           f.Number("flexibleWidth", e.flexibleWidth) && f.Number("flexibleHeight", e.flexibleHeight);
}

bool ReadLayoutGroup(Component& c, const JsonValue& json, std::string& error) {
    auto& g = static_cast<LayoutGroup&>(c);
    Fields f{json, error};
    // The array order is left, right, top, bottom: [8, 4, 2, 0] means 8 on the left and 4 on the
    // right. It must match the order used when the padding is written back below.
    glm::vec4 pad(g.padding.left, g.padding.right, g.padding.top, g.padding.bottom);
    if (!f.Vec<4>("padding", pad) || !f.Number("spacing", g.spacing) ||
        !f.Bool("childForceExpandWidth", g.childForceExpandWidth) || !f.Bool("childForceExpandHeight", g.childForceExpandHeight))
        return false;
    g.padding = {pad.x, pad.y, pad.z, pad.w};
    return true;
}

bool ReadToggleGroup(Component& c, const JsonValue& json, std::string& error) {
    // The temporary Fields lives until the end of this statement, long enough for the one getter
    // that writes the flag in place.
    return Fields{json, error}.Bool("allowSwitchOff", static_cast<ToggleGroup&>(c).allowSwitchOff);
}

}  // namespace

void RegisterUIComponents() {
    static std::once_flag once;
    // Repeated calls, even from several threads, register the components once; a concurrent caller
    // waits until the first has finished.
    std::call_once(once, [] {
        // The readers static_cast their Component without a check, so the type registered must be
        // the type its reader casts to or derive from it. A wrong pairing would compile and then
        // be undefined behaviour.
        ComponentRegistry::Register<Canvas>("Engine.UI.Canvas", ReadCanvas);
        ComponentRegistry::Register<CanvasScaler>("Engine.UI.CanvasScaler", ReadScaler);
        ComponentRegistry::Register<RectMask2D>("Engine.UI.RectMask2D");
        ComponentRegistry::Register<Image>("Engine.UI.Image", ReadImage);
        ComponentRegistry::Register<RawImage>("Engine.UI.RawImage", ReadRawImage);
        ComponentRegistry::Register<Text>("Engine.UI.Text", ReadText);
        ComponentRegistry::Register<RichText>("Engine.UI.RichText", ReadRichText);
        ComponentRegistry::Register<Selectable>("Engine.UI.Selectable", ReadSelectable);
        // Button adds only an event to Selectable and has no fields of its own to read, so it
        // shares the reader.
        ComponentRegistry::Register<Button>("Engine.UI.Button", ReadSelectable);
        ComponentRegistry::Register<Toggle>("Engine.UI.Toggle", ReadToggle);
        ComponentRegistry::Register<ToggleGroup>("Engine.UI.ToggleGroup", ReadToggleGroup);
        ComponentRegistry::Register<Slider>("Engine.UI.Slider", ReadSlider);
        ComponentRegistry::Register<InputField>("Engine.UI.InputField", ReadInputField);
        ComponentRegistry::Register<LayoutElement>("Engine.UI.LayoutElement", ReadLayoutElement);
        // Both groups use one reader, because the fields it sets are members of their common base
        // LayoutGroup.
        ComponentRegistry::Register<HorizontalLayoutGroup>("Engine.UI.HorizontalLayoutGroup", ReadLayoutGroup);
        ComponentRegistry::Register<VerticalLayoutGroup>("Engine.UI.VerticalLayoutGroup", ReadLayoutGroup);
        ComponentRegistry::Register<PointerEvents>("Engine.UI.PointerEvents");
    });
}

}  // namespace Engine
