/*
 * Opens font faces, rasterises their glyphs into atlas pages on demand, and keeps a process-wide
 * registry of fonts by name. Both loaders go through Open, which pairs a FreeType face with a
 * HarfBuzz font on the same face. That pair has one current size, so metrics, shaping and
 * rasterising each set the size before they use it. Fonts::Get looks in the registry first, then
 * in the font folders, and registers what it opens; the default and the fallbacks are fetched
 * through it.
 */
#include "platform/render/Font.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <system_error>

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_OUTLINE_H
#include <hb-ft.h>
#include <hb.h>

#include "platform/engine/Debug.h"
#include "platform/render/FontLibraries.h"

namespace Engine::Render {

namespace {
constexpr int kPageSize = 1024;
constexpr int kMaxPixelSize = 256;
constexpr size_t kMaxPages = 16;

// Started once on first use. A failure is kept as null and not retried, and Open turns it into an
// error for its caller.
FT_Library Library() {
    static FT_Library lib = [] {
        FT_Library l = nullptr;
        if (FT_Init_FreeType(&l) != 0) Debug::LogError("[Fonts] FreeType could not start");
        return l;
    }();
    return lib;
}

// Every size passes through here, so 0 becomes 1 and 1000 becomes 256. Glyph relies on this to
// keep the size within its bits of the cache key.
int ClampSize(int s) { return std::clamp(s, 1, kMaxPixelSize); }
}  // namespace

// Owns the native handles. The destructor body releases the HarfBuzz font and then the face, and
// only afterwards are the members destroyed, so `bytes` outlives the face that reads it.
struct Font::Impl {
    std::shared_ptr<const std::vector<std::byte>> bytes;  // a face opened from memory reads them until it is done
    FT_Face face = nullptr;
    hb_font_t* hb = nullptr;
    int currentSize = 0;
    ~Impl() {
        if (hb) hb_font_destroy(hb);
        if (face) FT_Done_Face(face);
    }
    void Size(int px) {
        if (px == currentSize) return;
        FT_Set_Pixel_Sizes(face, 0, FT_UInt(px));
        // HarfBuzz keeps its own scale taken from the face; without this call shaping would go on
        // using advances of the previous size.
        hb_ft_font_changed(hb);
        currentSize = px;
    }
};

std::shared_ptr<Font> Font::Load(const std::string& path, std::string& error) {
    return Open(path, nullptr, error);
}

std::shared_ptr<Font> Font::LoadFromMemory(std::shared_ptr<const std::vector<std::byte>> bytes, const std::string& name,
                                           std::string& error) {
    if (!bytes || bytes->empty()) {
        error = "the font '" + name + "' has no bytes";
        return nullptr;
    }
    return Open(name, std::move(bytes), error);
}

std::shared_ptr<Font> Font::Open(const std::string& path, std::shared_ptr<const std::vector<std::byte>> bytes,
                                 std::string& error) {
    FT_Library lib = Library();
    if (!lib) {
        error = "FreeType is not available to open '" + path + "'";
        return nullptr;
    }
    auto impl = std::make_unique<Impl>();
    impl->bytes = std::move(bytes);
    FT_Error e = impl->bytes ? FT_New_Memory_Face(lib, reinterpret_cast<const FT_Byte*>(impl->bytes->data()),
                                                  FT_Long(impl->bytes->size()), 0, &impl->face)
                             : FT_New_Face(lib, path.c_str(), 0, &impl->face);
    if (e != 0) {
        // Keeps the destructor of Impl from closing a face that was not opened.
        impl->face = nullptr;
        error = "could not open the font '" + path + "' (FreeType error " + std::to_string(e) + ")";
        return nullptr;
    }
    // Glyphs are rendered at arbitrary sizes and bold works on outlines, so bitmap-only faces are
    // refused. Returning destroys `impl`, which closes the face.
    if (!FT_IS_SCALABLE(impl->face)) {
        error = "the font '" + path + "' has no outlines";
        return nullptr;
    }
    // The face needs a size before the HarfBuzz font is created from it, and Size cannot be used
    // yet because `hb` is still null. `currentSize` must agree with the value set here, or a later
    // Size(16) would be skipped wrongly.
    FT_Set_Pixel_Sizes(impl->face, 0, 16);
    impl->currentSize = 16;
    impl->hb = hb_ft_font_create_referenced(impl->face);
    // The constructor is private, which rules out std::make_shared.
    std::shared_ptr<Font> font(new Font());
    font->_path = path;
    font->_family = impl->face->family_name ? impl->face->family_name : "";
    font->_impl = std::move(impl);
    return font;
}

Font::~Font() = default;

bool Font::HasCodepoint(char32_t c) const { return FT_Get_Char_Index(_impl->face, FT_ULong(c)) != 0; }

float Font::Ascender(int pixelSize) const {
    _impl->Size(ClampSize(pixelSize));
    // FreeType gives metrics in 1/64 pixel: 960 means 15 pixels.
    return float(_impl->face->size->metrics.ascender) / 64.0f;
}
float Font::Descender(int pixelSize) const {
    _impl->Size(ClampSize(pixelSize));
    return float(_impl->face->size->metrics.descender) / 64.0f;
}
float Font::LineHeight(int pixelSize) const {
    _impl->Size(ClampSize(pixelSize));
    return float(_impl->face->size->metrics.height) / 64.0f;
}

// The face is shared by all sizes of this font, so the result stays at `pixelSize` only until
// another call asks for a different size. The same goes for Shaper.
void* Font::Face(int pixelSize) {
    _impl->Size(ClampSize(pixelSize));
    return _impl->face;
}
void* Font::Shaper(int pixelSize) {
    _impl->Size(ClampSize(pixelSize));
    return _impl->hb;
}

TextureView Font::Page(int page) const {
    if (page < 0 || size_t(page) >= _pages.size()) return {};
    return {_pages[size_t(page)]->rgba.data(), kPageSize, kPageSize};
}

// Looks the glyph up by index, size and weight, and on a miss renders it and packs it into the
// last atlas page. Failures are cached too, as entries with page -1. The returned reference
// survives later insertions because std::map does not move its elements.
const AtlasGlyph& Font::Glyph(uint32_t glyphIndex, int pixelSize, bool bold) {
    pixelSize = ClampSize(pixelSize);
    // Index in the high 32 bits, size above the lowest bit, bold in the lowest: glyph 5 at size 20
    // in bold gives 5 in the high half and 41 in the low half.
    uint64_t key = (uint64_t(glyphIndex) << 32) | (uint64_t(pixelSize) << 1) | (bold ? 1u : 0u);
    if (auto it = _glyphs.find(key); it != _glyphs.end()) return it->second;
    AtlasGlyph g;
    _impl->Size(pixelSize);
    FT_Face face = _impl->face;
    if (FT_Load_Glyph(face, glyphIndex, FT_LOAD_DEFAULT | FT_LOAD_NO_BITMAP) == 0) {
        // The strength is in 1/64 pixel and grows with the size: at 24 pixels it is 64 + 16 = 80,
        // or 1.25 pixels.
        if (bold && face->glyph->format == FT_GLYPH_FORMAT_OUTLINE)
            FT_Outline_Embolden(&face->glyph->outline, FT_Pos(pixelSize * 64 / 24 + 16));
        if (FT_Render_Glyph(face->glyph, FT_RENDER_MODE_NORMAL) == 0) {
            const FT_Bitmap& bm = face->glyph->bitmap;
            g.width = int(bm.width);
            g.height = int(bm.rows);
            g.bearingX = face->glyph->bitmap_left;
            g.bearingY = face->glyph->bitmap_top;
            // Leaves room for a one-texel border on an empty page. A bitmap that is empty or too
            // large keeps its metrics but stays at page -1.
            if (g.width > 0 && g.height > 0 && g.width < kPageSize - 2 && g.height < kPageSize - 2) {
                if (_pages.empty()) _pages.push_back(std::make_unique<AtlasPage>());
                AtlasPage* p = _pages.back().get();
                // Glyphs fill rows from left to right with a one-texel gap. At penX 1000 a glyph
                // 30 wide would need 1031 columns, so a new row starts below the tallest glyph of
                // this one.
                if (p->penX + g.width + 1 > kPageSize) {
                    p->penX = 1;
                    p->penY += p->rowHeight + 1;
                    p->rowHeight = 0;
                }
                // Only the last page is ever filled; space left on earlier pages is not revisited.
                if (p->penY + g.height + 1 > kPageSize) {
                    if (_pages.size() >= kMaxPages) {
                        Debug::LogError("[Fonts] Glyph atlas of '" + _path + "' is full (" + std::to_string(kMaxPages) +
                                        " pages); glyph " + std::to_string(glyphIndex) + " is not drawn");
                        // Caching the empty glyph means the error is logged once for this key, not
                        // on each draw.
                        return _glyphs.emplace(key, AtlasGlyph{}).first->second;
                    }
                    _pages.push_back(std::make_unique<AtlasPage>());
                    p = _pages.back().get();
                }
                if (p->rgba.empty()) {
                    // White, fully transparent texels; the pattern is doubled by copies, since a page is
                    // 4 MiB and the first glyph of every start pays for it.
                    const size_t bytes = size_t(kPageSize) * kPageSize * 4;
                    p->rgba.resize(bytes);
                    uint8_t* d = p->rgba.data();
                    d[0] = d[1] = d[2] = 255;
                    d[3] = 0;
                    for (size_t done = 4; done < bytes; done *= 2) std::memcpy(d + done, d, std::min(done, bytes - done));
                }
                for (int y = 0; y < g.height; ++y) {
                    // Rows are stepped by the pitch, which may differ from the width when FreeType
                    // pads them. Only the alpha byte is written, so the colour stays white.
                    const uint8_t* row = bm.buffer + ptrdiff_t(y) * bm.pitch;
                    for (int x = 0; x < g.width; ++x)
                        p->rgba[(size_t(p->penY + y) * kPageSize + size_t(p->penX + x)) * 4 + 3] = row[x];
                }
                g.page = int(_pages.size()) - 1;
                // A glyph 10 wide at penX 1 spans u from 1/1024 to 11/1024.
                g.uv = glm::vec4{float(p->penX) / kPageSize, float(p->penY) / kPageSize, float(p->penX + g.width) / kPageSize,
                        float(p->penY + g.height) / kPageSize};
                p->penX += g.width + 1;
                p->rowHeight = std::max(p->rowHeight, g.height);
            }
        }
    }
    return _glyphs.emplace(key, g).first->second;
}

// ---- registry ----
namespace {
// Shared by all of Fonts. The two flags make the fallback search and the missing-default message
// happen once.
struct Registry {
    std::map<std::string, std::shared_ptr<Font>, std::less<>> fonts;
    std::vector<std::shared_ptr<Font>> fallbacks;
    bool fallbacksLoaded = false;
    bool defaultReported = false;
};
Registry& Reg() {
    static Registry r;
    return r;
}

std::vector<std::string> FontFolders() {
    std::vector<std::string> out;
    if (const char* env = std::getenv("KELO_FONT_DIRS")) {
        std::string s = env;
        size_t start = 0;
        // Empty entries are skipped, so "a::b" yields a and b. These folders come before the
        // system ones and therefore win.
        while (start <= s.size()) {
            size_t end = s.find(':', start);
            if (end == std::string::npos) end = s.size();
            if (end > start) out.push_back(s.substr(start, end - start));
            start = end + 1;
        }
    }
    for (const char* d : {"/usr/share/fonts/truetype/dejavu", "/usr/share/fonts/truetype/droid",
                          "/usr/share/fonts/opentype/noto", "/usr/share/fonts/truetype", "/usr/share/fonts"})
        out.emplace_back(d);
    return out;
}

// Font names come from content: a plain file name, never a path.
bool PlainName(const std::string& name) {
    // Refusing both separators and a leading dot keeps the joined path directly inside the font
    // folder, so ".." cannot climb out of it.
    return !name.empty() && name.size() < 128 && name.find('/') == std::string::npos &&
           name.find('\\') == std::string::npos && name[0] != '.';
}
}  // namespace

std::string Fonts::FindFile(const std::string& name) {
    if (!PlainName(name)) return {};
    namespace fs = std::filesystem;
    for (const auto& folder : FontFolders()) {
        // The folder outranks the extension: any match in an earlier folder wins. The empty
        // extension accepts names that already carry one.
        for (const char* ext : {".ttf", ".otf", ".ttc", ""}) {
            fs::path p = fs::path(folder) / (name + ext);
            std::error_code ec;
            // The error_code overload reports a missing or unreadable folder as false instead of
            // throwing.
            if (fs::is_regular_file(p, ec)) return p.string();
        }
    }
    return {};
}

void Fonts::Register(const std::string& name, std::shared_ptr<Font> font) { Reg().fonts[name] = std::move(font); }

std::shared_ptr<Font> Fonts::Get(const std::string& name) {
    auto& r = Reg();
    if (auto it = r.fonts.find(name); it != r.fonts.end()) return it->second;
    std::string path = FindFile(name);
    // Misses are not remembered, so each later request searches the folders again and can find a
    // font added meanwhile.
    if (path.empty()) return nullptr;
    std::string error;
    auto font = Font::Load(path, error);
    if (!font) {
        Debug::LogError("[Fonts] " + error);
        return nullptr;
    }
    r.fonts[name] = font;
    return font;
}

std::shared_ptr<Font> Fonts::Default() {
    auto f = Get("DejaVuSans");
    if (!f && !Reg().defaultReported) {
        Reg().defaultReported = true;
        Debug::LogError("[Fonts] The default font DejaVuSans was not found in the font folders (set KELO_FONT_DIRS)");
    }
    return f;
}

const std::vector<std::shared_ptr<Font>>& Fonts::Fallbacks() {
    auto& r = Reg();
    if (!r.fallbacksLoaded) {
        // Set before the lookups, so fallbacks that are absent now are not searched for again.
        r.fallbacksLoaded = true;
        for (const char* name : {"DroidSansFallbackFull", "NotoSansCJK-Regular"})
            if (auto f = Get(name)) r.fallbacks.push_back(f);
    }
    return r.fallbacks;
}

void Fonts::SetFallbacks(std::vector<std::shared_ptr<Font>> fallbacks) {
    Reg().fallbacks = std::move(fallbacks);
    // Stops Fallbacks from appending the system fonts to the given list, even when that list is
    // empty.
    Reg().fallbacksLoaded = true;
}

}  // namespace Engine::Render
