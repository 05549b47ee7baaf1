// Text layout through FreeType and HarfBuzz, checked by glyph positions: wrapping, alignment,
// a right-to-left line, a CJK line (fallback font), truncation; rich-text tags and presets.
#include <gtest/gtest.h>

#include <algorithm>

#include "platform/render/TextLayout.h"
#include "platform/ui/RichText.h"
#include "platform/ui/Text.h"
#include "tests/ui/UiFixture.h"

using namespace Engine;
using namespace Engine::Render;

namespace {

TextLayoutResult Lay(const std::string& text, TextSettings s, float size = 20) {
    TextStyle st;
    st.size = size;
    return LayoutText({TextSpan{text, st}}, s);
}

// Glyphs of one line in visual order, as (byte offset of the character, pen x).
std::vector<std::pair<uint32_t, float>> LineGlyphs(const TextLayoutResult& r, int line) {
    std::vector<std::pair<uint32_t, float>> out;
    for (auto& g : r.glyphs) if (g.line == line) out.push_back({g.cluster, g.penX});
    return out;
}

class TextLayoutTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(Fonts::Default()) << "DejaVuSans is needed (scripts/setup.sh installs fonts-dejavu-core)";
    }
};

TEST_F(TextLayoutTest, WrapsAtSpacesAndKeepsEveryLineInsideTheBox) {
    TextSettings s;
    s.width = 120;
    s.height = 200;
    auto r = Lay("The quick brown fox jumps", s);
    ASSERT_GE(r.lines.size(), 2u);
    for (auto& l : r.lines) EXPECT_LE(l.width, 120.0f + 1e-3f);
    // Every line but the first starts at a word's first letter, at the left edge.
    const std::string text = "The quick brown fox jumps";
    for (size_t i = 1; i < r.lines.size(); ++i) {
        const PlacedGlyph& first = r.glyphs[r.lines[i].firstGlyph];
        EXPECT_EQ(text[first.cluster - 1], ' ') << "line " << i;
        EXPECT_NEAR(first.penX, 0, 1e-4) << "line " << i;
        EXPECT_GT(r.lines[i].baseline, r.lines[i - 1].baseline);
    }
    // Without wrapping it is one line wider than the box.
    s.wrap = false;
    auto one = Lay(text, s);
    EXPECT_EQ(one.lines.size(), 1u);
    EXPECT_GT(one.width, 120);
    // An explicit line break always breaks.
    EXPECT_EQ(Lay("a\nb\n\nc", s).lines.size(), 4u);
}

struct AlignCase {
    HorizontalAlign h;
    VerticalAlign v;
};

TEST_F(TextLayoutTest, AlignmentPlacesTheLineInTheBox) {
    const AlignCase cases[] = {{HorizontalAlign::Left, VerticalAlign::Top},
                               {HorizontalAlign::Center, VerticalAlign::Middle},
                               {HorizontalAlign::Right, VerticalAlign::Bottom}};
    for (const auto& c : cases) {
        TextSettings s;
        s.width = 300;
        s.height = 100;
        s.horizontal = c.h;
        s.vertical = c.v;
        auto r = Lay("Hello", s);
        ASSERT_EQ(r.lines.size(), 1u);
        const TextLine& l = r.lines[0];
        float left = l.x, right = 300 - (l.x + l.width);
        std::string what = "case " + std::to_string(int(c.h)) + "/" + std::to_string(int(c.v));
        if (c.h == HorizontalAlign::Left) { EXPECT_NEAR(left, 0, 1e-4) << what; }
        if (c.h == HorizontalAlign::Center) { EXPECT_NEAR(left, right, 1e-3) << what; }
        if (c.h == HorizontalAlign::Right) { EXPECT_NEAR(right, 0, 1e-3) << what; }
        float top = l.top, bottom = 100 - r.height - l.top;
        if (c.v == VerticalAlign::Top) { EXPECT_NEAR(top, 0, 1e-4) << what; }
        if (c.v == VerticalAlign::Middle) { EXPECT_NEAR(top, bottom, 1.0) << what; }  // rounded to a pixel
        if (c.v == VerticalAlign::Bottom) { EXPECT_NEAR(bottom, 0, 1.0) << what; }
        // Pens advance left to right along the line.
        auto gs = LineGlyphs(r, 0);
        for (size_t i = 1; i < gs.size(); ++i) EXPECT_GT(gs[i].second, gs[i - 1].second) << what;
        EXPECT_NEAR(gs[0].second, l.x, 1e-4) << what;
    }
}

TEST_F(TextLayoutTest, RightToLeftLineRunsFromTheRightEdge) {
    TextSettings s;
    s.width = 300;
    s.height = 50;
    s.horizontal = HorizontalAlign::Right;
    const std::string hebrew = "\xD7\xA9\xD7\x9C\xD7\x95\xD7\x9D";  // shalom: four letters, two bytes each
    auto r = Lay(hebrew, s);
    ASSERT_EQ(r.lines.size(), 1u);
    EXPECT_TRUE(r.lines[0].rtl);
    auto gs = LineGlyphs(r, 0);
    ASSERT_EQ(gs.size(), 4u);
    // Visual order left to right is the reverse of the reading order.
    EXPECT_EQ(gs[0].first, 6u);
    EXPECT_EQ(gs[3].first, 0u);
    for (size_t i = 1; i < gs.size(); ++i) EXPECT_GT(gs[i].second, gs[i - 1].second);
    EXPECT_NEAR(r.lines[0].x + r.lines[0].width, 300, 1e-3);
    for (auto& g : r.glyphs) EXPECT_TRUE(g.rtl);

    // In a left-to-right line, a Hebrew word keeps its letters reversed inside, after the Latin word.
    s.horizontal = HorizontalAlign::Left;
    auto mixed = Lay("abc " + hebrew, s);
    auto ms = LineGlyphs(mixed, 0);
    ASSERT_EQ(ms.size(), 8u);
    EXPECT_FALSE(mixed.lines[0].rtl);
    EXPECT_EQ(ms[0].first, 0u);          // 'a' leftmost
    EXPECT_EQ(ms[4].first, 4u + 6u);     // the Hebrew word's last letter right after the space
    EXPECT_EQ(ms[7].first, 4u);          // its first letter rightmost
}

TEST_F(TextLayoutTest, CjkLineUsesTheFallbackFontAndBreaksBetweenCharacters) {
    ASSERT_FALSE(Fonts::Fallbacks().empty()) << "a CJK font is needed (scripts/setup.sh installs fonts-droid-fallback)";
    TextSettings s;
    s.width = 1000;
    s.height = 200;
    const std::string cjk = "\xE4\xBD\xA0\xE5\xA5\xBD\xE4\xB8\x96\xE7\x95\x8C";  // four ideographs
    auto r = Lay(cjk, s);
    ASSERT_EQ(r.glyphs.size(), 4u);
    TextureView latinAtlas = Lay("A", s).glyphs.at(0).atlas;
    for (size_t i = 0; i < r.glyphs.size(); ++i) {
        const PlacedGlyph& g = r.glyphs[i];
        EXPECT_EQ(g.cluster, 3 * i);
        EXPECT_NE(g.glyphIndex, 0u) << "ideograph " << i << " has no glyph";
        EXPECT_NEAR(g.advance, 20, 1.0) << "full-width advance";
        EXPECT_FALSE(g.atlas == latinAtlas) << "drawn from the fallback font";
        EXPECT_GT(g.quad.z, g.quad.x);
    }
    // No spaces, yet a narrow box wraps between ideographs: two per line.
    s.width = 45;
    auto wrapped = Lay(cjk, s);
    ASSERT_EQ(wrapped.lines.size(), 2u);
    EXPECT_EQ(wrapped.lines[0].glyphCount, 2u);
    EXPECT_EQ(wrapped.glyphs[2].cluster, 6u);
    EXPECT_NEAR(wrapped.glyphs[2].penX, 0, 1e-4);
}

TEST_F(TextLayoutTest, TruncationDropsLinesBelowTheBox) {
    TextSettings s;
    s.width = 1000;
    s.height = 30;  // one line of 20-unit text
    s.truncate = true;
    auto r = Lay("one\ntwo\nthree", s);
    EXPECT_TRUE(r.truncated);
    EXPECT_EQ(r.lines.size(), 1u);
    EXPECT_EQ(r.glyphs.size(), 3u);
    s.truncate = false;
    EXPECT_EQ(Lay("one\ntwo\nthree", s).lines.size(), 3u);
}

TEST_F(TextLayoutTest, BadUtf8AndHugeTextAreBounded) {
    TextSettings s;
    s.width = 100;
    s.height = 100;
    auto r = Lay(std::string("a\xFF\xC3", 3), s);
    EXPECT_EQ(r.glyphs.size(), 3u);  // 'a' and two replacement characters
    std::string big(200000, 'x');
    auto b = Lay(big, s, 4);
    EXPECT_EQ(b.glyphs.size(), 64u * 1024u);
}

// A fresh atlas page is white with zero coverage; each glyph writes only the alpha of its own
// rectangle. Every texel of the page is checked, for a private font so the page is new.
TEST_F(TextLayoutTest, AtlasPageIsWhiteAndCoverageOnlyInsideGlyphs) {
    std::string error;
    auto font = Font::Load(Fonts::Default()->Path(), error);
    ASSERT_TRUE(font) << error;
    struct Rect { int x0, y0, x1, y1; };
    std::vector<Rect> inked;
    for (uint32_t index : {36u, 37u, 68u, 69u, 3u, 88u}) {
        for (int size : {12, 31}) {
            const AtlasGlyph& g = font->Glyph(index, size, size == 31);
            if (g.page < 0) continue;
            ASSERT_EQ(g.page, 0) << "glyph " << index << " size " << size;
            int x0 = int(g.uv.x * 1024 + 0.5f), y0 = int(g.uv.y * 1024 + 0.5f);
            inked.push_back({x0, y0, x0 + g.width, y0 + g.height});
        }
    }
    ASSERT_GE(inked.size(), 10u);
    ASSERT_EQ(font->PageCount(), 1u);
    TextureView page = font->Page(0);
    ASSERT_EQ(page.width, 1024);
    ASSERT_EQ(page.height, 1024);
    size_t covered = 0, stray = 0, tinted = 0;
    for (int y = 0; y < page.height; ++y) {
        for (int x = 0; x < page.width; ++x) {
            const uint8_t* t = page.rgba + (size_t(y) * page.width + x) * 4;
            if (t[0] != 255 || t[1] != 255 || t[2] != 255) ++tinted;
            bool inside = std::any_of(inked.begin(), inked.end(),
                                      [&](const Rect& r) { return x >= r.x0 && x < r.x1 && y >= r.y0 && y < r.y1; });
            if (t[3] != 0) ++(inside ? covered : stray);
        }
    }
    EXPECT_EQ(tinted, 0u) << "texels whose colour is not white";
    EXPECT_EQ(stray, 0u) << "texels with coverage outside every glyph";
    EXPECT_GT(covered, 200u) << "the glyphs left no coverage";
}

TEST(RichTextParse, TagsBecomeStyledSpans) {
    TextStyle base;
    base.size = 10;
    base.color = {1, 1, 1, 1};
    auto spans = ParseRichText("a<color=#FF0000>b<b>c</b></color><size=20>d</size><i>e</i><br>f<unknown>g", base);
    ASSERT_EQ(spans.size(), 6u);
    EXPECT_EQ(spans[0].text, "a");
    EXPECT_EQ(spans[1].text, "b");
    EXPECT_EQ(spans[1].style.color, glm::vec4(1, 0, 0, 1));
    EXPECT_EQ(spans[2].text, "c");
    EXPECT_TRUE(spans[2].style.bold);
    EXPECT_EQ(spans[2].style.color, glm::vec4(1, 0, 0, 1));
    EXPECT_EQ(spans[3].text, "d");
    EXPECT_EQ(spans[3].style.size, 20);
    EXPECT_EQ(spans[4].text, "e");
    EXPECT_TRUE(spans[4].style.italic);
    EXPECT_EQ(spans[5].text, "\nf<unknown>g");
    EXPECT_FALSE(spans[5].style.bold);
    EXPECT_EQ(spans[5].style.size, 10);
    // A bad colour, a bad size and a closing tag without its opening tag stay text.
    auto odd = ParseRichText("<color=nope>x</b><size=abc>", base);
    ASSERT_EQ(odd.size(), 1u);
    EXPECT_EQ(odd[0].text, "<color=nope>x</b><size=abc>");
    // Nesting is bounded: past 32 open tags the rest stay text.
    std::string deep;
    for (int i = 0; i < 40; ++i) deep += "<b>";
    auto d = ParseRichText(deep + "z", base);
    std::string all;
    for (auto& sp : d) all += sp.text;
    std::string rest;
    for (int i = 0; i < 8; ++i) rest += "<b>";
    EXPECT_EQ(all, rest + "z");
    EXPECT_TRUE(d.back().style.bold);
}

TEST(RichTextPresets, NameHashAndLookup) {
    // h = (h * 33) ^ c over UTF-16 units.
    EXPECT_EQ(ColorGradientPresets::HashName(""), 0u);
    EXPECT_EQ(ColorGradientPresets::HashName("a"), 97u);
    EXPECT_EQ(ColorGradientPresets::HashName("ab"), (97u * 33u) ^ 98u);
    // A character outside the basic plane counts as its two surrogate units.
    EXPECT_EQ(ColorGradientPresets::HashName("\xF0\x9F\x98\x80"), (0xD83Du * 33u) ^ 0xDE00u);
    ColorGradientPresets::Clear();
    ColorGradient g{{1, 0, 0, 1}, {0, 1, 0, 1}, {0, 0, 1, 1}, {1, 1, 0, 1}};
    ColorGradientPresets::Register("Gold", g);
    EXPECT_EQ(ColorGradientPresets::Find(ColorGradientPresets::HashName("Gold")), g);
    EXPECT_FALSE(ColorGradientPresets::Find(ColorGradientPresets::HashName("Silver")));
}

class Labels : public KeloTest::UiTest {};

TEST_F(Labels, TextLabelMeshIsOneQuadPerInkGlyphInLocalSpace) {
    auto& go = Box("Label", *canvasObject, {0, 0}, {200, 40});
    auto& label = go.AddComponent<Text>();
    label.SetText("Hi there");
    label.SetFontSize(20);
    label.SetAlignment(TextAnchor::MiddleCenter);
    label.SetColor({0, 0, 1, 1});
    UISystem::Update();
    const auto& lay = label.layout();
    size_t ink = std::count_if(lay.glyphs.begin(), lay.glyphs.end(), [](auto& g) { return g.atlas.rgba != nullptr; });
    EXPECT_EQ(ink, 7u);  // the space has no ink
    EXPECT_EQ(label.mesh().vertices.size(), ink * 4);
    ASSERT_EQ(label.mesh().sections.size(), 1u);
    for (auto& v : label.mesh().vertices) {
        EXPECT_GE(v.position.x, -100);
        EXPECT_LE(v.position.x, 100);
        EXPECT_GE(v.position.y, -20);
        EXPECT_LE(v.position.y, 20);
        EXPECT_EQ(v.color, Color(0, 0, 1, 1));
    }
    // Centred: the ink's middle sits near the rectangle's middle.
    float mn = 1e9, mx = -1e9;
    for (auto& v : label.mesh().vertices) { mn = std::min(mn, v.position.x); mx = std::max(mx, v.position.x); }
    EXPECT_NEAR((mn + mx) / 2, 0, 2.0);
    // A text change rebuilds; the same text keeps the layout.
    label.SetText("Hi");
    UISystem::Update();
    EXPECT_EQ(label.mesh().vertices.size(), 8u);
}

TEST_F(Labels, RichLabelAlignmentCodesGradientAndMixedScripts) {
    auto& go = Box("Rich", *canvasObject, {0, 0}, {300, 60});
    auto& label = go.AddComponent<RichText>();
    label.SetText("<color=#00FF00>Go</color> \xE4\xBD\xA0\xE5\xA5\xBD");
    label.SetFontSize(20);
    label.SetAlignmentCode(TextAlignmentCode::Right);
    UISystem::Update();
    EXPECT_EQ(label.parsedText(), "Go \xE4\xBD\xA0\xE5\xA5\xBD");
    const auto& lay = label.layout();
    ASSERT_EQ(lay.lines.size(), 1u);
    EXPECT_NEAR(lay.lines[0].x + lay.lines[0].width, 300, 1e-3);
    EXPECT_EQ(lay.glyphs[0].color, Color(0, 1, 0, 1));
    EXPECT_EQ(label.mesh().sections.size(), 2u);  // Latin and CJK atlases
    ColorGradientPresets::Clear();
    ColorGradientPresets::Register("Sunset", {{1, 0, 0, 1}, {1, 0, 0, 1}, {0, 0, 1, 1}, {0, 0, 1, 1}});
    EXPECT_FALSE(label.SetColorGP("Nope"));
    EXPECT_FALSE(label.colorGradient());
    EXPECT_TRUE(label.SetColorGP("Sunset"));
    UISystem::Update();
    // Top corners red, bottom corners blue (times the glyph's green for the first glyph).
    const auto& v = label.mesh().vertices;
    EXPECT_EQ(v[1].color, Color(0, 0, 0, 1));      // top-left of "G": red * green
    EXPECT_EQ(v[4 * 2 + 1].color, Color(1, 0, 0, 1)); // top-left of the first ideograph: red * white
    EXPECT_EQ(v[4 * 2 + 0].color, Color(0, 0, 1, 1)); // its bottom-left: blue
}

}  // namespace
