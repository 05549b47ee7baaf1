/*
 * Loads FreeType and HarfBuzz at run time and fills a table of their functions. Load opens both
 * libraries and resolves each symbol in turn; Fonts keeps the result for the life of the process.
 * The table is all or nothing: after any failure only Init_FreeType can be called, and it reports
 * an error, which stops Font::Open before it reaches another entry.
 */
#include "platform/render/FontLibraries.h"

#include <dlfcn.h>

#include <string>

#include "platform/engine/Debug.h"

namespace Engine::Render::detail {

namespace {

constexpr const char* kFreeType = "libfreetype.so.6";
constexpr const char* kHarfBuzz = "libharfbuzz.so.0";

// Takes the place of FT_Init_FreeType after a failed load. It nulls the handle as well as
// returning an error, so a caller testing either one sees the failure.
FT_Error Unavailable(FT_Library* library) {
    if (library) *library = nullptr;
    return FT_Err_Cannot_Open_Resource;
}

// Stores the symbol in `slot`, cast to the slot's own type. Only the first missing name is
// recorded, for the error message.
template <class F>
bool Resolve(void* lib, F& slot, const char* name, std::string& missing) {
    void* fn = lib ? dlsym(lib, name) : nullptr;
    if (!fn) {
        if (missing.empty()) missing = name;
        return false;
    }
    slot = reinterpret_cast<F>(fn);
    return true;
}

FontApi Load() {
    FontApi api{};
    // Never closed: faces and shaping buffers may live until the program ends.
    void* ft = dlopen(kFreeType, RTLD_NOW | RTLD_LOCAL);
    // dlerror describes the latest failure, so it is read before the next dlopen.
    std::string why = ft ? "" : std::string("could not load ") + kFreeType + ": " + dlerror();
    void* hb = ft ? dlopen(kHarfBuzz, RTLD_NOW | RTLD_LOCAL) : nullptr;
    if (ft && !hb) why = std::string("could not load ") + kHarfBuzz + ": " + dlerror();
    std::string missing;
    bool ok = why.empty();
    // The && chain stops at the first failure, so nothing is looked up once a library or a symbol
    // is missing.
    ok = ok && Resolve(ft, api.Init_FreeType, "FT_Init_FreeType", missing);
    ok = ok && Resolve(ft, api.New_Face, "FT_New_Face", missing);
    ok = ok && Resolve(ft, api.New_Memory_Face, "FT_New_Memory_Face", missing);
    ok = ok && Resolve(ft, api.Done_Face, "FT_Done_Face", missing);
    ok = ok && Resolve(ft, api.Set_Pixel_Sizes, "FT_Set_Pixel_Sizes", missing);
    ok = ok && Resolve(ft, api.Get_Char_Index, "FT_Get_Char_Index", missing);
    ok = ok && Resolve(ft, api.Load_Glyph, "FT_Load_Glyph", missing);
    ok = ok && Resolve(ft, api.Render_Glyph, "FT_Render_Glyph", missing);
    ok = ok && Resolve(ft, api.Outline_Embolden, "FT_Outline_Embolden", missing);
    ok = ok && Resolve(hb, api.ft_font_create_referenced, "hb_ft_font_create_referenced", missing);
    ok = ok && Resolve(hb, api.ft_font_changed, "hb_ft_font_changed", missing);
    ok = ok && Resolve(hb, api.font_destroy, "hb_font_destroy", missing);
    ok = ok && Resolve(hb, api.buffer_create, "hb_buffer_create", missing);
    ok = ok && Resolve(hb, api.buffer_destroy, "hb_buffer_destroy", missing);
    ok = ok && Resolve(hb, api.buffer_add_utf32, "hb_buffer_add_utf32", missing);
    ok = ok && Resolve(hb, api.buffer_set_direction, "hb_buffer_set_direction", missing);
    ok = ok && Resolve(hb, api.buffer_guess_segment_properties, "hb_buffer_guess_segment_properties", missing);
    ok = ok && Resolve(hb, api.buffer_get_glyph_infos, "hb_buffer_get_glyph_infos", missing);
    ok = ok && Resolve(hb, api.buffer_get_glyph_positions, "hb_buffer_get_glyph_positions", missing);
    ok = ok && Resolve(hb, api.shape, "hb_shape", missing);
    if (!ok) {
        if (why.empty()) why = std::string("the font libraries lack the function ") + missing;
        Debug::LogError("[Fonts] " + why + "; no font can be opened");
        // Drops the entries already resolved, so that no half-filled table is handed out.
        api = FontApi{};
        api.Init_FreeType = &Unavailable;
    }
    return api;
}

}  // namespace

const FontApi& Fonts() {
    // Initialising a local static is thread-safe and happens once, so a failed load is not retried
    // either.
    static const FontApi api = Load();
    return api;
}

}  // namespace Engine::Render::detail
