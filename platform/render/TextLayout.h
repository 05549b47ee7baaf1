#pragma once
// Text layout: styled spans are split into runs (font coverage, direction), shaped by HarfBuzz,
// broken into lines (at spaces and between CJK characters; explicit '\n'), reordered for
// right-to-left runs and aligned in a box. Positions are in layout units with the origin at the
// box's top-left corner and y growing downwards; `pixelsPerUnit` picks the raster size.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <glm/vec4.hpp>

#include "platform/render/DrawList.h"
#include "platform/render/Font.h"

namespace Engine::Render {

enum class HorizontalAlign { Left, Center, Right };
enum class VerticalAlign { Top, Middle, Bottom };

struct TextStyle {
    std::shared_ptr<Font> font;  // null: Fonts::Default()
    float size = 14;             // layout units
    glm::vec4 color{1, 1, 1, 1};
    bool bold = false;
    bool italic = false;         // drawn sheared
};

struct TextSpan {
    std::string text;  // UTF-8
    TextStyle style;
};

struct TextSettings {
    float width = 0, height = 0;  // the box
    HorizontalAlign horizontal = HorizontalAlign::Left;
    VerticalAlign vertical = VerticalAlign::Top;
    bool wrap = true;             // false: lines run past the box's width
    bool truncate = false;        // true: lines whose bottom leaves the box are dropped
    float lineSpacing = 1;        // times the line height
    float pixelsPerUnit = 1;
    bool fallbacks = true;        // use Fonts::Fallbacks() for missing code points
};

struct PlacedGlyph {
    uint32_t cluster = 0;   // byte offset of its first character in the spans' joined text
    uint32_t glyphIndex = 0;
    int line = 0;
    float penX = 0;         // pen position on the baseline
    float baseline = 0;
    float advance = 0;
    glm::vec4 quad{0, 0, 0, 0};  // x0, y0 (top), x1, y1 (bottom); empty for a blank glyph
    glm::vec4 uv{0, 0, 0, 0};
    TextureView atlas;
    glm::vec4 color{1, 1, 1, 1};
    bool italic = false;
    bool rtl = false;
};

struct TextLine {
    float x = 0;        // left edge of the line's ink run
    float top = 0;
    float baseline = 0;
    float width = 0;
    float ascender = 0, descender = 0;
    uint32_t firstGlyph = 0, glyphCount = 0;
    bool rtl = false;   // the line's base direction
};

struct TextLayoutResult {
    std::vector<PlacedGlyph> glyphs;  // visual order, line by line
    std::vector<TextLine> lines;
    float width = 0;     // widest line
    float height = 0;    // all lines
    bool truncated = false;
};

// Spans are bounded: text past 64 KiB is cut (and the cut logged once per call).
TextLayoutResult LayoutText(const std::vector<TextSpan>& spans, const TextSettings& settings);

// UTF-8 decoding that replaces bad bytes with U+FFFD; `offsets` receives each code point's byte offset.
std::u32string DecodeUtf8(const std::string& text, std::vector<uint32_t>* offsets = nullptr);

}  // namespace Engine::Render
