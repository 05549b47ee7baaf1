#pragma once
// A rich-text label: tags <color=#RRGGBB[AA]> or <color=name>, <size=N>, <b>, <i>, <br> (and
// '\n') with their closing forms, alignment given as the rich-text codes (vertical part 256 top,
// 512 middle, 1024 bottom, 2048 baseline, 4096 midline, 8192 capline plus horizontal part 1 left,
// 2 centre, 4 right), and an optional colour gradient over each glyph. Unknown tags stay as text.
#include <cstdint>
#include <map>
#include <optional>
#include <string>

#include "platform/ui/Text.h"

namespace Engine {

// Four corner colours of a glyph.
struct ColorGradient {
    Color topLeft{1, 1, 1, 1}, topRight{1, 1, 1, 1}, bottomLeft{1, 1, 1, 1}, bottomRight{1, 1, 1, 1};
    bool operator==(const ColorGradient&) const = default;
};

// Presets by the 32-bit hash of their name: h = (h * 33) ^ c over the name's UTF-16 units.
class ColorGradientPresets {
public:
    static uint32_t HashName(const std::string& utf8Name);
    static void Register(const std::string& name, const ColorGradient& gradient);
    static void RegisterHash(uint32_t hash, const ColorGradient& gradient);
    static std::optional<ColorGradient> Find(uint32_t hash);
    static void Clear();
};

namespace TextAlignmentCode {
constexpr int TopLeft = 257, Top = 258, TopRight = 260;
constexpr int Left = 513, Center = 514, Right = 516;
constexpr int BottomLeft = 1025, Bottom = 1026, BottomRight = 1028;
constexpr int BaselineLeft = 2049, BaselineRight = 2052;
constexpr int MidlineLeft = 4097, MidlineRight = 4100;
constexpr int CaplineLeft = 8193, CaplineRight = 8196;
}  // namespace TextAlignmentCode

class RichText : public Text {
public:
    std::string_view TypeName() const override { return "Engine.UI.RichText"; }

    bool richText() const { return _richText; }
    void SetRichText(bool v) { _richText = v; Changed(); }
    // A rich-text alignment code (TextAlignmentCode); unknown codes draw top-left.
    int alignmentCode() const { return _alignmentCode; }
    void SetAlignmentCode(int code) { _alignmentCode = code; Changed(); }
    bool enableWordWrapping() const { return horizontalOverflow() == HorizontalWrapMode::Wrap; }
    void SetEnableWordWrapping(bool v) { SetHorizontalOverflow(v ? HorizontalWrapMode::Wrap : HorizontalWrapMode::Overflow); }
    const std::optional<ColorGradient>& colorGradient() const { return _gradient; }
    void SetColorGradient(std::optional<ColorGradient> g) { _gradient = std::move(g); Changed(); }
    // Applies the preset registered under the hash of `name`; false (and nothing changed) when none is.
    bool SetColorGP(const std::string& name);
    // The visible characters once the tags are taken out.
    std::string parsedText() const;

    void CopyAuthoredFields(const Component& source) override;

public:
    RichText() = default;

protected:
    std::vector<Render::TextSpan> Spans() const override;
    Render::TextSettings Settings(const Rect& rect) const override;
    void GlyphColors(const Render::PlacedGlyph& g, Color (&out)[4]) const override;

private:
    bool _richText = true;
    int _alignmentCode = TextAlignmentCode::TopLeft;
    std::optional<ColorGradient> _gradient;
};

// Parses rich-text markup into spans over `base`; tags nest up to 32 deep (deeper ones stay text).
std::vector<Render::TextSpan> ParseRichText(const std::string& markup, const Render::TextStyle& base);

}  // namespace Engine
