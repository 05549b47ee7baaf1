/*
 * Turns styled spans into placed glyphs and lines. LayoutText joins the spans into code points
 * through DecodeUtf8, remembering the byte offset and span of each, then takes one paragraph at a
 * time through direction resolving, HarfBuzz shaping, line breaking in logical order and
 * reordering into visual order. Shaping and glyph pictures use whole pixel sizes while results are
 * in units, with pixelsPerUnit converting between them. Truncation and vertical placement come
 * last because they need the finished lines.
 */
#include "platform/render/TextLayout.h"

#include <algorithm>
#include <cmath>

#include <hb.h>

#include "platform/engine/Debug.h"
#include "platform/render/FontLibraries.h"

namespace Engine::Render {

namespace {
constexpr size_t kMaxTextBytes = 64 * 1024;

bool IsRtl(char32_t c) {
    return (c >= 0x0590 && c <= 0x08FF) || (c >= 0xFB1D && c <= 0xFDFF) || (c >= 0xFE70 && c <= 0xFEFF);
}
bool IsSpace(char32_t c) { return c == ' ' || c == '\t' || c == 0x3000 || c == 0x00A0; }
// Characters between which a line may break without a space.
bool IsCjk(char32_t c) {
    return (c >= 0x2E80 && c <= 0x9FFF) || (c >= 0xAC00 && c <= 0xD7AF) || (c >= 0xF900 && c <= 0xFAFF) ||
           (c >= 0xFF00 && c <= 0xFFEF) || (c >= 0x20000 && c <= 0x2FFFF);
}
// Strong left-to-right: letters and digits outside the right-to-left blocks.
bool IsStrongLtr(char32_t c) {
    // ASCII punctuation and spaces are not strong, so they take their direction from the text
    // around them.
    if (c < 0x80) return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
    if (c >= 0x2000 && c <= 0x2BFF) return false;  // punctuation, symbols
    if (c >= 0x3000 && c <= 0x303F) return false;  // CJK punctuation
    return !IsRtl(c) && c >= 0xC0;
}

// A shaped glyph before placement. It carries its own font because a fallback may replace the
// span's font for part of a span.
struct Shaped {
    uint32_t cp = 0;  // index into the paragraph's code points
    uint32_t glyph = 0;
    float advance = 0, xOffset = 0, yOffset = 0;  // units
    int span = 0;
    Font* font = nullptr;
    int pixelSize = 0;
    bool rtl = false;
};

struct LineRange {
    size_t begin = 0, end = 0;  // logical glyph range in the paragraph
};
}  // namespace

// A byte that starts no complete sequence becomes U+FFFD and advances by one, so decoding picks up
// again at the next byte. Overlong forms, surrogates and values above 0x10FFFF are replaced as a
// whole sequence: C0 80 gives a single U+FFFD. `offsets`, when given, receives the first byte of
// each code point.
std::u32string DecodeUtf8(const std::string& s, std::vector<uint32_t>* offsets) {
    std::u32string out;
    out.reserve(s.size());
    size_t i = 0;
    while (i < s.size()) {
        auto b = static_cast<unsigned char>(s[i]);
        char32_t cp = 0xFFFD;
        size_t len = 1;
        // The length test comes first, so a sequence cut off by the end of the string is not read
        // past it.
        auto cont = [&](size_t k) { return i + k < s.size() && (static_cast<unsigned char>(s[i + k]) & 0xC0) == 0x80; };
        if (b < 0x80) {
            cp = b;
        } else if ((b & 0xE0) == 0xC0 && cont(1)) {
            cp = char32_t(b & 0x1F) << 6 | (s[i + 1] & 0x3F);
            len = 2;
            if (cp < 0x80) cp = 0xFFFD;
        } else if ((b & 0xF0) == 0xE0 && cont(1) && cont(2)) {
            cp = char32_t(b & 0x0F) << 12 | char32_t(s[i + 1] & 0x3F) << 6 | (s[i + 2] & 0x3F);
            len = 3;
            if (cp < 0x800 || (cp >= 0xD800 && cp <= 0xDFFF)) cp = 0xFFFD;
        } else if ((b & 0xF8) == 0xF0 && cont(1) && cont(2) && cont(3)) {
            cp = char32_t(b & 0x07) << 18 | char32_t(s[i + 1] & 0x3F) << 12 | char32_t(s[i + 2] & 0x3F) << 6 |
                 (s[i + 3] & 0x3F);
            len = 4;
            if (cp < 0x10000 || cp > 0x10FFFF) cp = 0xFFFD;
        }
        if (offsets) offsets->push_back(uint32_t(i));
        out.push_back(cp);
        i += len;
    }
    return out;
}

TextLayoutResult LayoutText(const std::vector<TextSpan>& spans, const TextSettings& settings) {
    TextLayoutResult result;
    const float ppu = settings.pixelsPerUnit > 0 ? settings.pixelsPerUnit : 1;

    // Joined text with the span of each code point.
    std::u32string cps;
    std::vector<uint32_t> byteOffsets;
    std::vector<int> spanOf;
    size_t bytes = 0;
    bool cut = false;
    for (size_t s = 0; s < spans.size(); ++s) {
        std::string text = spans[s].text;
        // The limit covers the spans together. `bytes` never passes it, since the loop ends at the
        // first cut, so the subtraction cannot wrap.
        if (bytes + text.size() > kMaxTextBytes) {
            text.resize(kMaxTextBytes - bytes);
            cut = true;
        }
        std::vector<uint32_t> offs;
        std::u32string d = DecodeUtf8(text, &offs);
        for (size_t k = 0; k < d.size(); ++k) {
            cps.push_back(d[k]);
            // Offsets count through the joined texts of the spans, not from the start of the
            // current span.
            byteOffsets.push_back(uint32_t(bytes + offs[k]));
            spanOf.push_back(int(s));
        }
        bytes += text.size();
        if (cut) break;
    }
    if (cut) Debug::LogWarning("[TextLayout] Text longer than 64 KiB was cut");

    // Held for the whole call because fontOfSpan hands out raw pointers to it.
    auto defaultFont = Fonts::Default();
    auto fontOfSpan = [&](int s) -> Font* {
        const auto& f = spans[size_t(s)].style.font;
        return f ? f.get() : defaultFont.get();
    };
    // Rounds to a whole pixel size of at least 1: size 14 at 1.5 pixels per unit gives 21.
    auto pixelSizeOf = [&](int s) { return std::max(1, int(std::lround(spans[size_t(s)].style.size * ppu))); };
    const std::vector<std::shared_ptr<Font>>* fallbacks = settings.fallbacks ? &Fonts::Fallbacks() : nullptr;

    // Base direction: the first strong character's.
    bool baseRtl = false;
    // Decided once for the whole text, so later paragraphs follow it too; text without a strong
    // character counts as left-to-right.
    for (char32_t c : cps) {
        if (IsRtl(c)) { baseRtl = true; break; }
        if (IsStrongLtr(c)) break;
    }

    float cursorY = 0;
    int lineNo = 0;
    size_t paraStart = 0;
    const TextStyle fallbackStyle{};
    // The `<=` lets an empty last paragraph through: "a\n" gives two lines and an empty text gives
    // one.
    while (paraStart <= cps.size()) {
        size_t paraEnd = paraStart;
        while (paraEnd < cps.size() && cps[paraEnd] != '\n') ++paraEnd;
        std::u32string para = cps.substr(paraStart, paraEnd - paraStart);
        // Replaced one for one, so paragraph indices still match spanOf and byteOffsets.
        for (auto& c : para) if (c == '\t' || c == '\r') c = ' ';

        // Directions, neutrals resolved from both neighbours (or the base direction).
        std::vector<int> dir(para.size(), 0);  // 1 rtl, -1 ltr, 0 neutral
        for (size_t i = 0; i < para.size(); ++i) dir[i] = IsRtl(para[i]) ? 1 : (IsStrongLtr(para[i]) ? -1 : 0);
        for (size_t i = 0; i < para.size(); ++i) {
            if (dir[i] != 0) continue;
            size_t j = i;
            while (j < para.size() && dir[j] == 0) ++j;
            // dir[i - 1] is already resolved here. A space between two Hebrew words becomes
            // right-to-left, while one between a Hebrew and a Latin word takes the base direction.
            int before = i > 0 ? dir[i - 1] : (baseRtl ? 1 : -1);
            int after = j < para.size() ? dir[j] : (baseRtl ? 1 : -1);
            int d = before == after ? before : (baseRtl ? 1 : -1);
            for (size_t k = i; k < j; ++k) dir[k] = d;
            i = j;
        }

        // Runs: same span, font and direction; shaped one by one.
        std::vector<Shaped> glyphs;
        size_t i = 0;
        while (i < para.size()) {
            int span = spanOf[paraStart + i];
            Font* primary = fontOfSpan(span);
            auto fontFor = [&](char32_t c) -> Font* {
                // Spaces stay with the span's font even if it lacks them, and a character found in
                // no fallback is shaped with that font as well.
                if (!primary || primary->HasCodepoint(c) || IsSpace(c) || !fallbacks) return primary;
                for (auto& f : *fallbacks) if (f->HasCodepoint(c)) return f.get();
                return primary;
            };
            Font* font = fontFor(para[i]);
            bool rtl = dir[i] == 1;
            size_t j = i + 1;
            while (j < para.size() && spanOf[paraStart + j] == span && dir[j] == dir[i] && fontFor(para[j]) == font) ++j;
            if (font) {
                int px = pixelSizeOf(span);
                hb_buffer_t* buf = hb_buffer_create();
                // The whole paragraph is passed with the run as a window into it, so HarfBuzz sees
                // the neighbouring characters as context and reports clusters as paragraph
                // indices, which g.cp relies on.
                hb_buffer_add_utf32(buf, reinterpret_cast<const uint32_t*>(para.data()), int(para.size()), unsigned(i),
                                    int(j - i));
                hb_buffer_set_direction(buf, rtl ? HB_DIRECTION_RTL : HB_DIRECTION_LTR);
                // Fills in script and language; the direction set above is kept.
                hb_buffer_guess_segment_properties(buf);
                hb_shape(static_cast<hb_font_t*>(font->Shaper(px)), buf, nullptr, 0);
                unsigned n = 0;
                hb_glyph_info_t* info = hb_buffer_get_glyph_infos(buf, &n);
                hb_glyph_position_t* pos = hb_buffer_get_glyph_positions(buf, &n);
                std::vector<Shaped> run;
                for (unsigned k = 0; k < n; ++k) {
                    Shaped g;
                    g.cp = info[k].cluster;
                    // After shaping, HarfBuzz's `codepoint` field holds the glyph index in the
                    // font, not a character.
                    g.glyph = info[k].codepoint;
                    // Positions are in 64ths of a pixel: 640 is 10 pixels, or 5 units at 2 pixels
                    // per unit.
                    g.advance = float(pos[k].x_advance) / 64.0f / ppu;
                    g.xOffset = float(pos[k].x_offset) / 64.0f / ppu;
                    g.yOffset = float(pos[k].y_offset) / 64.0f / ppu;
                    g.span = span;
                    g.font = font;
                    g.pixelSize = px;
                    g.rtl = rtl;
                    run.push_back(g);
                }
                hb_buffer_destroy(buf);
                if (rtl) std::reverse(run.begin(), run.end());  // back to logical order
                glyphs.insert(glyphs.end(), run.begin(), run.end());
            }
            i = j;
        }

        // Line breaks in logical order.
        std::vector<LineRange> lines;
        {
            size_t begin = 0;
            float width = 0;
            size_t lastBreak = SIZE_MAX;  // break after this glyph
            for (size_t k = 0; k < glyphs.size(); ++k) {
                char32_t c = para[glyphs[k].cp];
                bool space = IsSpace(c);
                // Spaces do not start a new line but may hang past the edge. `k > begin` keeps at
                // least one glyph on a line, even one wider than the box, and the small margin
                // absorbs rounding.
                if (settings.wrap && settings.width > 0 && !space && width + glyphs[k].advance > settings.width + 1e-3f &&
                    k > begin) {
                    // Breaks after the last opportunity, or right before this glyph inside a long
                    // word. With width 5 and advances of 1, "abc defg" overflows at e (k = 5); the
                    // last break is the space at 3, so the new line begins at d.
                    size_t breakAt = lastBreak != SIZE_MAX ? lastBreak + 1 : k;
                    lines.push_back({begin, breakAt});
                    begin = breakAt;
                    while (begin < glyphs.size() && begin < k && IsSpace(para[glyphs[begin].cp])) ++begin;
                    width = 0;
                    // Glyphs carried over to the new line were already passed, so their advances
                    // are summed again.
                    for (size_t m = begin; m < k; ++m) width += glyphs[m].advance;
                    lastBreak = SIZE_MAX;
                }
                width += glyphs[k].advance;
                // Glyphs from the same cluster must stay on one line, so a break is allowed only
                // after the last of them.
                bool sameClusterNext = k + 1 < glyphs.size() && glyphs[k + 1].cp == glyphs[k].cp;
                if (!sameClusterNext && (space || IsCjk(c) || (k + 1 < glyphs.size() && IsCjk(para[glyphs[k + 1].cp]))))
                    lastBreak = k;
            }
            // Pushed even when there are no glyphs, which is how a blank paragraph gets its line.
            lines.push_back({begin, glyphs.size()});
        }

        for (const LineRange& lr : lines) {
            // Metrics from the styles on the line (the span at the paragraph start when empty).
            float asc = 0, desc = 0, height = 0;
            auto addMetrics = [&](Font* f, int px) {
                if (!f) return;
                asc = std::max(asc, f->Ascender(px) / ppu);
                desc = std::min(desc, f->Descender(px) / ppu);
                height = std::max(height, f->LineHeight(px) / ppu);
            };
            if (lr.begin == lr.end) {
                // A paragraph that starts at the very end of the text has no code point to look
                // up, so the first span stands in, or the default style when there are no spans.
                int s = paraStart < spanOf.size() ? spanOf[paraStart] : (spans.empty() ? -1 : 0);
                if (s >= 0) addMetrics(fontOfSpan(s), pixelSizeOf(s));
                else if (defaultFont) addMetrics(defaultFont.get(), std::max(1, int(std::lround(fallbackStyle.size * ppu))));
            }
            // Trailing spaces still count towards the line's height, though not towards its width.
            for (size_t k = lr.begin; k < lr.end; ++k) addMetrics(glyphs[k].font, glyphs[k].pixelSize);
            float lineHeight = height * settings.lineSpacing;

            // Trailing spaces neither count nor draw.
            size_t end = lr.end;
            while (end > lr.begin && IsSpace(para[glyphs[end - 1].cp])) --end;
            // Visual order: segments of one direction; a right-to-left base reverses their order.
            std::vector<size_t> order;
            {
                // With glyphs 0-1 left-to-right and 2-4 right-to-left, the order is 0 1 4 3 2 for
                // a left-to-right base and 4 3 2 0 1 for a right-to-left one.
                std::vector<std::pair<size_t, size_t>> segs;
                for (size_t k = lr.begin; k < end;) {
                    size_t m = k + 1;
                    while (m < end && glyphs[m].rtl == glyphs[k].rtl) ++m;
                    segs.push_back({k, m});
                    k = m;
                }
                if (baseRtl) std::reverse(segs.begin(), segs.end());
                for (auto [a, b] : segs) {
                    if (glyphs[a].rtl) for (size_t k = b; k > a; --k) order.push_back(k - 1);
                    else for (size_t k = a; k < b; ++k) order.push_back(k);
                }
            }
            float lineWidth = 0;
            for (size_t k : order) lineWidth += glyphs[k].advance;

            TextLine line;
            line.top = cursorY;
            line.ascender = asc;
            line.descender = desc;
            // Snapped to a whole pixel: 10.3 at 2 pixels per unit becomes 10.5. cursorY stays
            // unrounded, so the error does not add up over lines.
            line.baseline = std::round((cursorY + asc) * ppu) / ppu;
            line.width = lineWidth;
            line.rtl = baseRtl;
            switch (settings.horizontal) {
                case HorizontalAlign::Left: line.x = 0; break;
                // A line wider than the box gets a negative x and sticks out equally on both
                // sides.
                case HorizontalAlign::Center: line.x = (settings.width - lineWidth) / 2; break;
                case HorizontalAlign::Right: line.x = settings.width - lineWidth; break;
            }
            // A line's glyphs sit next to each other in the result, in visual order; truncation
            // depends on this to cut them off by count.
            line.firstGlyph = uint32_t(result.glyphs.size());
            float pen = line.x;
            for (size_t k : order) {
                const Shaped& s = glyphs[k];
                PlacedGlyph pg;
                pg.cluster = byteOffsets[paraStart + s.cp];
                pg.glyphIndex = s.glyph;
                pg.line = lineNo;
                pg.penX = pen;
                pg.baseline = line.baseline;
                pg.advance = s.advance;
                pg.rtl = s.rtl;
                const TextStyle& st = spans[size_t(s.span)].style;
                pg.color = st.color;
                pg.italic = st.italic;
                const AtlasGlyph& ag = s.font->Glyph(s.glyph, s.pixelSize, st.bold);
                // A glyph without an atlas page keeps its default quad and atlas but still moves
                // the pen.
                if (ag.page >= 0) {
                    // The origin is rounded to a whole pixel before the bearing is added, while
                    // `pen` itself keeps its fraction so that spacing does not drift.
                    float x0 = (std::round((pen + s.xOffset) * ppu) + float(ag.bearingX)) / ppu;
                    float y0 = line.baseline - (float(ag.bearingY) / ppu) - s.yOffset;
                    pg.quad = {x0, y0, x0 + float(ag.width) / ppu, y0 + float(ag.height) / ppu};
                    pg.uv = ag.uv;
                    pg.atlas = s.font->Page(ag.page);
                }
                result.glyphs.push_back(pg);
                pen += s.advance;
            }
            line.glyphCount = uint32_t(result.glyphs.size()) - line.firstGlyph;
            result.lines.push_back(line);
            result.width = std::max(result.width, lineWidth);
            cursorY += lineHeight;
            ++lineNo;
        }
        paraStart = paraEnd + 1;
        if (paraEnd >= cps.size()) break;
    }
    result.height = cursorY;

    // Truncation drops lines whose bottom leaves the box, then the block is placed vertically.
    if (settings.truncate) {
        size_t keep = 0;
        while (keep < result.lines.size()) {
            const TextLine& l = result.lines[keep];
            // The bottom is measured from the font metrics, without line spacing: a line at top 20
            // with ascender 12 and descender -4 fits a height of 36 but not 35.
            if (l.top + (l.ascender - l.descender) > settings.height + 1e-3f) break;
            ++keep;
        }
        if (keep < result.lines.size()) {
            result.truncated = true;
            uint32_t glyphEnd = keep == 0 ? 0 : result.lines[keep - 1].firstGlyph + result.lines[keep - 1].glyphCount;
            result.glyphs.resize(glyphEnd);
            result.lines.resize(keep);
            // Height and width are taken again from the kept lines, so that vertical alignment
            // places just what remains.
            result.height = keep == 0 ? 0 : result.lines.back().top + (result.lines.back().ascender - result.lines.back().descender);
            result.width = 0;
            for (auto& l : result.lines) result.width = std::max(result.width, l.width);
        }
    }
    float shift = 0;
    switch (settings.vertical) {
        case VerticalAlign::Top: shift = 0; break;
        // A block of 40 in a box of 100 moves down by 30; one taller than the box gets a negative
        // shift and overflows evenly.
        case VerticalAlign::Middle: shift = (settings.height - result.height) / 2; break;
        case VerticalAlign::Bottom: shift = settings.height - result.height; break;
    }
    // A shift of whole pixels keeps the snapped baselines and quads on the pixel grid.
    shift = std::round(shift * ppu) / ppu;
    if (shift != 0) {
        for (auto& l : result.lines) { l.top += shift; l.baseline += shift; }
        for (auto& g : result.glyphs) {
            g.baseline += shift;
            // Here y and w are the quad's top and bottom edges, so both move; glyphs without a
            // picture have no quad to shift.
            if (g.atlas.rgba) { g.quad.y += shift; g.quad.w += shift; }
        }
    }
    return result;
}

}  // namespace Engine::Render
