#pragma once
// Fonts through FreeType: a face, its HarfBuzz font for shaping, and glyph atlases (one set of
// 1024x1024 pages per font; a glyph keeps its page and place once rasterised, so meshes built
// earlier stay valid). Fonts are found by name in a process-wide registry.
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <glm/vec4.hpp>

#include "platform/render/DrawList.h"

namespace Engine::Render {

// A rasterised glyph: its bitmap's place on an atlas page and its metrics in pixels.
struct AtlasGlyph {
    int page = -1;           // -1: empty bitmap (a space)
    glm::vec4 uv{0, 0, 0, 0}; // uMin, vMin, uMax, vMax (v from the top)
    int width = 0, height = 0;
    int bearingX = 0;         // left edge from the pen
    int bearingY = 0;         // top edge above the baseline
};

class Font {
public:
    // Opens a font file; null with `error` naming the file and FreeType's reason.
    static std::shared_ptr<Font> Load(const std::string& path, std::string& error);
    // Opens font bytes (a font asset's); `name` stands for the path in messages and Path().
    static std::shared_ptr<Font> LoadFromMemory(std::shared_ptr<const std::vector<std::byte>> bytes, const std::string& name,
                                                std::string& error);
    ~Font();
    Font(const Font&) = delete;
    Font& operator=(const Font&) = delete;

    const std::string& Path() const { return _path; }
    const std::string& FamilyName() const { return _family; }
    bool HasCodepoint(char32_t c) const;
    // Line metrics at a pixel size, in pixels: ascender (up, positive), descender (down, negative),
    // line height.
    float Ascender(int pixelSize) const;
    float Descender(int pixelSize) const;
    float LineHeight(int pixelSize) const;

    // Glyph by glyph index, rasterised on first use. `bold` thickens the outline.
    const AtlasGlyph& Glyph(uint32_t glyphIndex, int pixelSize, bool bold);
    size_t PageCount() const { return _pages.size(); }
    TextureView Page(int page) const;

    // Internal: the FreeType face and HarfBuzz font sized to `pixelSize` (opaque to callers).
    void* Face(int pixelSize);
    void* Shaper(int pixelSize);

private:
    Font() = default;
    static std::shared_ptr<Font> Open(const std::string& path, std::shared_ptr<const std::vector<std::byte>> bytes,
                                      std::string& error);
    struct Impl;
    std::unique_ptr<Impl> _impl;
    std::string _path;
    std::string _family;
    struct AtlasPage {
        std::vector<uint8_t> rgba;  // white, coverage in alpha
        int penX = 1, penY = 1, rowHeight = 0;
    };
    std::vector<std::unique_ptr<AtlasPage>> _pages;
    std::map<uint64_t, AtlasGlyph> _glyphs;
};

// Fonts by name. The first request of the default (or of a fallback) opens the system fonts
// found in the font folders (KELO_FONT_DIRS, ':'-separated, then the usual system folders).
class Fonts {
public:
    static void Register(const std::string& name, std::shared_ptr<Font> font);
    // A registered font, else a font file of that name ("DejaVuSans" finds DejaVuSans.ttf) in the
    // font folders; null when neither exists.
    static std::shared_ptr<Font> Get(const std::string& name);
    // The Latin default ("DejaVuSans"); null (and one logged error) when no font file is found.
    static std::shared_ptr<Font> Default();
    // Tried in order for code points the label's font lacks (CJK: "DroidSansFallbackFull").
    static const std::vector<std::shared_ptr<Font>>& Fallbacks();
    static void SetFallbacks(std::vector<std::shared_ptr<Font>> fallbacks);
    // Path of a font file of that name in the font folders; empty when absent.
    static std::string FindFile(const std::string& name);
};

}  // namespace Engine::Render
