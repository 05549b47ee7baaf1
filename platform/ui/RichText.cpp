/*
 * Turns markup into styled spans in one left-to-right pass and hands them, with alignment and
 * glyph corner colours, to the Text base through its overrides. Markup that can't be understood is
 * kept as visible characters, so parsing has no failure result. Gradient presets sit in one
 * process-wide table keyed by name hash; a label copies a preset when it is applied, so later
 * changes to the table don't reach it.
 */
#include "platform/ui/RichText.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <unordered_map>

namespace Engine {

namespace {
// Built on first use, so a preset can be registered during static initialisation of another source
// file. The table has no lock.
std::unordered_map<uint32_t, ColorGradient>& Presets() {
    static std::unordered_map<uint32_t, ColorGradient> p;
    return p;
}

// Takes '#' with 6 or 8 hex digits, or a listed name in any letter case. An empty result makes the
// parser leave the tag as text.
std::optional<Color> ParseColor(const std::string& v) {
    static const std::pair<const char*, Color> kNames[] = {
        {"red", {1, 0, 0, 1}},        {"green", {0, 0.5f, 0, 1}},  {"blue", {0, 0, 1, 1}},
        {"white", {1, 1, 1, 1}},      {"black", {0, 0, 0, 1}},     {"yellow", {1, 0.92f, 0.016f, 1}},
        {"orange", {1, 0.5f, 0, 1}},  {"purple", {0.63f, 0.13f, 0.94f, 1}}, {"grey", {0.5f, 0.5f, 0.5f, 1}},
    };
    if (!v.empty() && v[0] == '#') {
        std::string hex = v.substr(1);
        if (hex.size() != 6 && hex.size() != 8) return std::nullopt;
        // Checked before strtoul, which would stop at the first bad character and return the part
        // before it: "12345g" has to be refused, not read as 12345.
        for (char ch : hex) if (!std::isxdigit(static_cast<unsigned char>(ch))) return std::nullopt;
        unsigned long n = std::strtoul(hex.c_str(), nullptr, 16);
        // Six digits get an opaque alpha byte, FF8000 becoming FF8000FF, so the shifts below serve
        // both lengths.
        if (hex.size() == 6) n = (n << 8) | 0xFF;
        return Color(float((n >> 24) & 0xFF) / 255.0f, float((n >> 16) & 0xFF) / 255.0f, float((n >> 8) & 0xFF) / 255.0f,
                     float(n & 0xFF) / 255.0f);
    }
    std::string lower = v;
    for (auto& ch : lower) ch = char(std::tolower(static_cast<unsigned char>(ch)));
    for (auto& [name, c] : kNames) if (lower == name) return c;
    return std::nullopt;
}
}  // namespace

// Case matters, and the 32-bit arithmetic wraps on overflow. "ab" gives 97, then (97 * 33) ^ 98 =
// 3299.
uint32_t ColorGradientPresets::HashName(const std::string& utf8Name) {
    uint32_t h = 0;
    for (char32_t c : Render::DecodeUtf8(utf8Name)) {
        // Code points past the 16-bit range are hashed as their two UTF-16 surrogates: U+1F600
        // leaves v = 0xF600 and adds 0xD83D, then 0xDE00. Hashing the code point whole would give
        // a different key.
        if (c >= 0x10000) {
            char32_t v = c - 0x10000;
            h = (h * 33u) ^ uint32_t(0xD800 + (v >> 10));
            h = (h * 33u) ^ uint32_t(0xDC00 + (v & 0x3FF));
        } else {
            h = (h * 33u) ^ uint32_t(c);
        }
    }
    return h;
}

// A second gradient under the same hash replaces the first, whether it came by name or by hash.
void ColorGradientPresets::Register(const std::string& name, const ColorGradient& g) { Presets()[HashName(name)] = g; }
void ColorGradientPresets::RegisterHash(uint32_t hash, const ColorGradient& g) { Presets()[hash] = g; }
std::optional<ColorGradient> ColorGradientPresets::Find(uint32_t hash) {
    auto it = Presets().find(hash);
    if (it == Presets().end()) return std::nullopt;
    return it->second;
}
void ColorGradientPresets::Clear() { Presets().clear(); }

// Colours and sizes are stacks while bold and italic are counters, so each kind closes
// independently and tags may overlap: in "<b><i>x</b>y</i>" the y is italic only. A tag left open
// holds to the end of the text.
std::vector<Render::TextSpan> ParseRichText(const std::string& markup, const Render::TextStyle& base) {
    constexpr size_t kMaxDepth = 32;
    std::vector<Render::TextSpan> out;
    std::vector<Color> colors;
    std::vector<float> sizes;
    int bold = 0, italic = 0;
    std::string pending;
    auto current = [&] {
        Render::TextStyle st = base;
        // The base alpha still fades coloured text: a tag alpha of 0.5 over a base alpha of 0.5
        // draws at 0.25.
        if (!colors.empty()) st.color = colors.back() * Color(1, 1, 1, base.color.a);
        if (!sizes.empty()) st.size = sizes.back();
        st.bold = base.bold || bold > 0;
        st.italic = base.italic || italic > 0;
        return st;
    };
    // Has to run before any stack or counter changes, because current() reads them as they stand
    // and the pending text belongs to the old style.
    auto flush = [&] {
        if (pending.empty()) return;
        out.push_back({pending, current()});
        pending.clear();
    };
    size_t i = 0;
    while (i < markup.size()) {
        if (markup[i] != '<') { pending += markup[i++]; continue; }
        size_t close = markup.find('>', i);
        // Without a '>' at most 64 bytes on, the '<' is plain text. Only that one character is
        // consumed, so scanning resumes right after it.
        if (close == std::string::npos || close - i > 64) { pending += markup[i++]; continue; }
        std::string tag = markup.substr(i + 1, close - i - 1);
        std::string name = tag, value;
        if (auto eq = tag.find('='); eq != std::string::npos) {
            name = tag.substr(0, eq);
            value = tag.substr(eq + 1);
            if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') && value.back() == value.front())
                value = value.substr(1, value.size() - 2);
        }
        for (auto& ch : name) ch = char(std::tolower(static_cast<unsigned char>(ch)));
        bool known = true;
        // The limit is on all open tags together, not on each kind. Closing tags don't test it, so
        // a full stack can still unwind.
        bool deep = colors.size() + sizes.size() + size_t(bold) + size_t(italic) >= kMaxDepth;
        if (name == "br" || name == "br/") {
            pending += '\n';
        } else if (name == "b" && !deep) { flush(); ++bold; }
        else if (name == "/b" && bold > 0) { flush(); --bold; }
        else if (name == "i" && !deep) { flush(); ++italic; }
        else if (name == "/i" && italic > 0) { flush(); --italic; }
        else if (name == "color" && !deep) {
            auto c = ParseColor(value);
            if (c) { flush(); colors.push_back(*c); } else known = false;
        } else if (name == "/color" && !colors.empty()) { flush(); colors.pop_back(); }
        else if (name == "size" && !deep) {
            char* end = nullptr;
            float v = std::strtof(value.c_str(), &end);
            bool percent = end && *end == '%';
            if (end != value.c_str() && v > 0 && (*end == 0 || percent)) {
                flush();
                // A percentage applies to the enclosing size, not the base: over a base of 20,
                // 150% gives 30 and 50% nested in that gives 15.
                float cur = sizes.empty() ? base.size : sizes.back();
                sizes.push_back(std::clamp(percent ? cur * v / 100 : v, 1.0f, 512.0f));
            } else known = false;
        } else if (name == "/size" && !sizes.empty()) { flush(); sizes.pop_back(); }
        else known = false;
        // Copied with its brackets as written and without a flush, so it joins the text around it
        // in one span.
        if (!known) { pending += markup.substr(i, close - i + 1); }
        i = close + 1;
    }
    flush();
    // Markup that yields no text still gives one span, so the caller has the base style to work
    // with.
    if (out.empty()) out.push_back({"", base});
    return out;
}

bool RichText::SetColorGP(const std::string& name) {
    auto g = ColorGradientPresets::Find(ColorGradientPresets::HashName(name));
    if (!g) return false;
    SetColorGradient(*g);
    return true;
}

std::string RichText::parsedText() const {
    std::string s;
    for (auto& span : Spans()) s += span.text;
    return s;
}

std::vector<Render::TextSpan> RichText::Spans() const {
    if (!_richText) return Text::Spans();
    return ParseRichText(text(), BaseStyle());
}

Render::TextSettings RichText::Settings(const Rect& rect) const {
    Render::TextSettings s = Text::Settings(rect);
    // The low byte is the horizontal part and the next byte the vertical: 514 is 512 + 2, middle
    // and centre. The values are compared whole, so a mix of bits such as 3 matches nothing and
    // falls back to left.
    int h = _alignmentCode & 0xFF, v = _alignmentCode & 0xFF00;
    s.horizontal = h == 4 ? Render::HorizontalAlign::Right
                 : (h == 2 || h == 32) ? Render::HorizontalAlign::Center : Render::HorizontalAlign::Left;
    s.vertical = v == 1024 ? Render::VerticalAlign::Bottom
               : (v == 512 || v == 2048 || v == 4096 || v == 8192) ? Render::VerticalAlign::Middle
               : Render::VerticalAlign::Top;
    return s;
}

void RichText::GlyphColors(const Render::PlacedGlyph& g, Color (&out)[4]) const {
    if (!_gradient) { Text::GlyphColors(g, out); return; }
    // Multiplying keeps the glyph's own colour and alpha in effect under the gradient. The corners
    // go round from bottom left by way of the top.
    out[0] = _gradient->bottomLeft * g.color;
    out[1] = _gradient->topLeft * g.color;
    out[2] = _gradient->topRight * g.color;
    out[3] = _gradient->bottomRight * g.color;
}

void RichText::CopyAuthoredFields(const Component& source) {
    Text::CopyAuthoredFields(source);
    if (auto* r = dynamic_cast<const RichText*>(&source)) {
        _richText = r->_richText;
        _alignmentCode = r->_alignmentCode;
        _gradient = r->_gradient;
    }
}

}  // namespace Engine
