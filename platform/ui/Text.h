#pragma once
// A text label: one font, size, colour and alignment; wraps or overflows horizontally, truncates
// or overflows vertically. Its mesh is one quad per glyph; the layout is kept until a field,
// the rectangle or the canvas scale changes.
#include <memory>
#include <string>

#include "platform/assets/FontAsset.h"
#include "platform/render/TextLayout.h"
#include "platform/ui/Graphic.h"

namespace Engine {

enum class TextAnchor {
    UpperLeft = 0, UpperCenter, UpperRight,
    MiddleLeft, MiddleCenter, MiddleRight,
    LowerLeft, LowerCenter, LowerRight,
};
enum class HorizontalWrapMode { Wrap = 0, Overflow = 1 };
enum class VerticalWrapMode { Truncate = 0, Overflow = 1 };
enum class FontStyle { Normal = 0, Bold = 1, Italic = 2, BoldAndItalic = 3 };

class Text : public Graphic {
public:
    std::string_view TypeName() const override { return "Engine.UI.Text"; }

    const std::string& text() const { return _text; }
    virtual void SetText(std::string t);
    // A registered font or font file name ("DejaVuSans"); empty: the default font.
    const std::string& font() const { return _fontName; }
    void SetFont(std::string name);
    // A font from a bundle; set, it draws the label instead of the named font. The label keeps
    // the face opened on the asset's bytes, so it still draws (and its meshes stay valid) after
    // the asset is unloaded. None goes back to the named font.
    Ref<FontAsset> fontAsset() const { return _fontAsset; }
    void SetFontAsset(Ref<FontAsset> font);
    float fontSize() const { return _fontSize; }
    void SetFontSize(float s);
    FontStyle fontStyle() const { return _fontStyle; }
    void SetFontStyle(FontStyle s) { _fontStyle = s; Changed(); }
    TextAnchor alignment() const { return _alignment; }
    void SetAlignment(TextAnchor a) { _alignment = a; Changed(); }
    HorizontalWrapMode horizontalOverflow() const { return _horizontalOverflow; }
    void SetHorizontalOverflow(HorizontalWrapMode m) { _horizontalOverflow = m; Changed(); }
    VerticalWrapMode verticalOverflow() const { return _verticalOverflow; }
    void SetVerticalOverflow(VerticalWrapMode m) { _verticalOverflow = m; Changed(); }
    float lineSpacing() const { return _lineSpacing; }
    void SetLineSpacing(float s) { _lineSpacing = s; Changed(); }

    // The layout of the current text in the current rectangle (laid out now when out of date).
    const Render::TextLayoutResult& layout();
    // Size of the text laid out without a width limit (layout units).
    float preferredWidth();
    float preferredHeight();

    bool IsDirty() const override;
    void CopyAuthoredFields(const Component& source) override;

public:
    Text() = default;

protected:
    void OnPopulateMesh(UIMesh& mesh, const Rect& rect) override;
    // The styled spans to lay out and the box settings; a rich label overrides both.
    virtual std::vector<Render::TextSpan> Spans() const;
    virtual Render::TextSettings Settings(const Rect& rect) const;
    // Per-glyph corner colours (bottom-left, top-left, top-right, bottom-right) from the glyph's colour.
    virtual void GlyphColors(const Render::PlacedGlyph& g, Color (&out)[4]) const;
    Render::TextStyle BaseStyle() const;
    void Changed() { _layoutValid = false; SetVerticesDirty(); }
    float PixelsPerUnit() const;

private:
    std::string _text;
    std::string _fontName;
    Ref<FontAsset> _fontAsset;
    std::shared_ptr<Render::Font> _assetFont;  // opened from _fontAsset
    float _fontSize = 14;
    FontStyle _fontStyle = FontStyle::Normal;
    TextAnchor _alignment = TextAnchor::UpperLeft;
    HorizontalWrapMode _horizontalOverflow = HorizontalWrapMode::Wrap;
    VerticalWrapMode _verticalOverflow = VerticalWrapMode::Truncate;
    float _lineSpacing = 1;
    Render::TextLayoutResult _layout;
    bool _layoutValid = false;
    Rect _layoutRect{};
    float _layoutScale = 0;
    Color _layoutColor{-1, -1, -1, -1};
};

}  // namespace Engine
