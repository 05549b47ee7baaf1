/*
 * Turns a label's string and style into glyph quads. Setters store a field and call Changed(),
 * which drops the cached layout and marks the vertices dirty; OnPopulateMesh() later asks layout()
 * for the glyphs, and that lays out again only when its cache is stale. Spans() and Settings()
 * feed both the drawn layout and the preferred sizes, so overriding them changes both.
 */
#include "platform/ui/Text.h"

#include <algorithm>
#include <map>

#include "platform/engine/Debug.h"
#include "platform/ui/Canvas.h"

namespace Engine {

void Text::SetText(std::string t) {
    if (t == _text) return;
    _text = std::move(t);
    Changed();
}

void Text::SetFont(std::string name) {
    _fontName = std::move(name);
    Changed();
}

void Text::SetFontSize(float s) {
    _fontSize = std::clamp(s, 1.0f, 512.0f);
    Changed();
}

namespace {
// One face per font asset, shared by every label that draws with it; an entry goes once its
// asset is gone and no label holds the face.
std::shared_ptr<Render::Font> FaceOf(const FontAsset& asset) {
    // The weak pointer leaves ownership with the labels: once the last one lets go, the next call
    // for that asset opens the face again.
    static std::map<uint64_t, std::pair<Ref<FontAsset>, std::weak_ptr<Render::Font>>> faces;
    std::erase_if(faces, [](const auto& e) { return !e.second.first && e.second.second.expired(); });
    auto& entry = faces[asset.GetInstanceID()];
    if (auto open = entry.second.lock()) return open;
    std::string error;
    auto face = Render::Font::LoadFromMemory(asset.Bytes(), "font asset '" + asset.Name() + "'", error);
    if (!face) {
        Debug::LogError("[Text] " + error);
        // The lookup above already inserted an empty entry, so a failed load takes it out again; a
        // later call retries.
        faces.erase(asset.GetInstanceID());
        return nullptr;
    }
    entry = {Ref<FontAsset>(const_cast<FontAsset*>(&asset)), face};
    return face;
}
}  // namespace

void Text::SetFontAsset(Ref<FontAsset> font) {
    _fontAsset = std::move(font);
    // If the face can't be opened, _assetFont is null and BaseStyle() falls back to the named
    // font, though fontAsset() still returns the asset.
    _assetFont = _fontAsset ? FaceOf(*_fontAsset) : nullptr;
    Changed();
}

float Text::PixelsPerUnit() const {
    Canvas* c = canvas();
    return c ? c->rootCanvas()->scaleFactor() : 1;
}

// The canvas scale can change without a setter of this label running, so it is compared with the
// scale of the last layout.
bool Text::IsDirty() const { return Graphic::IsDirty() || PixelsPerUnit() != _layoutScale; }

Render::TextStyle Text::BaseStyle() const {
    Render::TextStyle st;
    if (_assetFont) {
        st.font = _assetFont;
    } else if (!_fontName.empty()) {
        st.font = Render::Fonts::Get(_fontName);
        if (!st.font) Debug::LogWarning("[Text] Font '" + _fontName + "' not found on '" + gameObject().Name() + "'; the default font draws it");
    }
    st.size = _fontSize;
    st.color = color();
    st.bold = _fontStyle == FontStyle::Bold || _fontStyle == FontStyle::BoldAndItalic;
    st.italic = _fontStyle == FontStyle::Italic || _fontStyle == FontStyle::BoldAndItalic;
    return st;
}

std::vector<Render::TextSpan> Text::Spans() const { return {Render::TextSpan{_text, BaseStyle()}}; }

Render::TextSettings Text::Settings(const Rect& rect) const {
    Render::TextSettings s;
    s.width = rect.width;
    s.height = rect.height;
    int a = static_cast<int>(_alignment);
    // TextAnchor counts row by row, three to a row: LowerCenter is 7, so 7 % 3 = 1 is the centre
    // column and 7 / 3 = 2 the bottom row.
    s.horizontal = static_cast<Render::HorizontalAlign>(a % 3);
    s.vertical = static_cast<Render::VerticalAlign>(a / 3);
    s.wrap = _horizontalOverflow == HorizontalWrapMode::Wrap;
    s.truncate = _verticalOverflow == VerticalWrapMode::Truncate;
    s.lineSpacing = _lineSpacing;
    s.pixelsPerUnit = PixelsPerUnit();
    return s;
}

const Render::TextLayoutResult& Text::layout() {
    auto* rt = rectTransform();
    Rect r = rt ? rt->rect() : Rect{};
    float scale = PixelsPerUnit();
    // Colour belongs to the key because BaseStyle() puts it into the spans.
    if (!_layoutValid || r != _layoutRect || scale != _layoutScale || color() != _layoutColor) {
        _layout = Render::LayoutText(Spans(), Settings(r));
        _layoutValid = true;
        _layoutRect = r;
        _layoutScale = scale;
        _layoutColor = color();
    }
    return _layout;
}

float Text::preferredWidth() {
    Render::TextSettings s = Settings(Rect{});
    s.wrap = false;
    s.truncate = false;
    return Render::LayoutText(Spans(), s).width;
}

float Text::preferredHeight() {
    auto* rt = rectTransform();
    Render::TextSettings s = Settings(rt ? rt->rect() : Rect{});
    // Wrapping stays as set, so the height depends on the rectangle's current width; set the width
    // before asking.
    s.truncate = false;
    return Render::LayoutText(Spans(), s).height;
}

void Text::GlyphColors(const Render::PlacedGlyph& g, Color (&out)[4]) const {
    for (auto& c : out) c = g.color;
}

void Text::OnPopulateMesh(UIMesh& mesh, const Rect& rect) {
    const auto& lay = layout();
    // Glyph quads measure y downwards from the top edge, the mesh upwards: with top at 20, a
    // quad.y of 5 lands at 15.
    const float top = rect.y + rect.height;
    for (const auto& g : lay.glyphs) {
        if (!g.atlas.rgba) continue;
        // Sections are runs of one atlas, so glyphs from atlases A, A, B, A make three sections.
        if (mesh.sections.empty() || !(mesh.sections.back().texture == g.atlas))
            mesh.sections.push_back({g.atlas, uint32_t(mesh.indices.size()), 0});
        // Italic leans the glyph: x moves with the height above the baseline.
        float leanTop = g.italic ? (g.baseline - g.quad.y) * 0.2f : 0;
        // Below the baseline the shift turns negative: baseline 20 and quad.w 25 give -1.
        float leanBottom = g.italic ? (g.baseline - g.quad.w) * 0.2f : 0;
        Color cs[4];
        GlyphColors(g, cs);
        float x0 = rect.x + g.quad.x, x1 = rect.x + g.quad.z;
        float yTop = top - g.quad.y, yBottom = top - g.quad.w;
        UIVertex q[4] = {{{x0 + leanBottom, yBottom, 0}, cs[0], {g.uv.x, g.uv.w}},
                         {{x0 + leanTop, yTop, 0}, cs[1], {g.uv.x, g.uv.y}},
                         {{x1 + leanTop, yTop, 0}, cs[2], {g.uv.z, g.uv.y}},
                         {{x1 + leanBottom, yBottom, 0}, cs[3], {g.uv.z, g.uv.w}}};
        mesh.AddQuad(q);
        mesh.sections.back().indexCount += 6;
    }
}

void Text::CopyAuthoredFields(const Component& source) {
    Graphic::CopyAuthoredFields(source);
    if (auto* t = dynamic_cast<const Text*>(&source)) {
        _text = t->_text;
        _fontName = t->_fontName;
        _fontAsset = t->_fontAsset;
        _assetFont = t->_assetFont;
        _fontSize = t->_fontSize;
        _fontStyle = t->_fontStyle;
        _alignment = t->_alignment;
        _horizontalOverflow = t->_horizontalOverflow;
        _verticalOverflow = t->_verticalOverflow;
        _lineSpacing = t->_lineSpacing;
        // The fields were assigned without their setters, so the cache must be dropped by hand.
        _layoutValid = false;
    }
}

}  // namespace Engine
