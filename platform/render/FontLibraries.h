#pragma once
// FreeType and HarfBuzz are opened when the first font is, not when the program starts: most runs
// draw no text, and the two libraries bring eight more (glib among them) for the loader to map and
// relocate. Include after the FreeType and HarfBuzz headers; the calls below then go through
// the table, unchanged in form.
#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_OUTLINE_H
#include <hb-ft.h>
#include <hb.h>

namespace Engine::Render::detail {

struct FontApi {
    decltype(&::FT_Init_FreeType) Init_FreeType;
    decltype(&::FT_New_Face) New_Face;
    decltype(&::FT_New_Memory_Face) New_Memory_Face;
    decltype(&::FT_Done_Face) Done_Face;
    decltype(&::FT_Set_Pixel_Sizes) Set_Pixel_Sizes;
    decltype(&::FT_Get_Char_Index) Get_Char_Index;
    decltype(&::FT_Load_Glyph) Load_Glyph;
    decltype(&::FT_Render_Glyph) Render_Glyph;
    decltype(&::FT_Outline_Embolden) Outline_Embolden;
    decltype(&::hb_ft_font_create_referenced) ft_font_create_referenced;
    decltype(&::hb_ft_font_changed) ft_font_changed;
    decltype(&::hb_font_destroy) font_destroy;
    decltype(&::hb_buffer_create) buffer_create;
    decltype(&::hb_buffer_destroy) buffer_destroy;
    decltype(&::hb_buffer_add_utf32) buffer_add_utf32;
    decltype(&::hb_buffer_set_direction) buffer_set_direction;
    decltype(&::hb_buffer_guess_segment_properties) buffer_guess_segment_properties;
    decltype(&::hb_buffer_get_glyph_infos) buffer_get_glyph_infos;
    decltype(&::hb_buffer_get_glyph_positions) buffer_get_glyph_positions;
    decltype(&::hb_shape) shape;
};

// Opens both libraries on the first call (any thread). When one cannot be opened, the error is
// logged once and FT_Init_FreeType answers a failure, so no font opens; nothing else can be
// reached without a font.
const FontApi& Fonts();

}  // namespace Engine::Render::detail

#define FT_Init_FreeType(...) ::Engine::Render::detail::Fonts().Init_FreeType(__VA_ARGS__)
#define FT_New_Face(...) ::Engine::Render::detail::Fonts().New_Face(__VA_ARGS__)
#define FT_New_Memory_Face(...) ::Engine::Render::detail::Fonts().New_Memory_Face(__VA_ARGS__)
#define FT_Done_Face(...) ::Engine::Render::detail::Fonts().Done_Face(__VA_ARGS__)
#define FT_Set_Pixel_Sizes(...) ::Engine::Render::detail::Fonts().Set_Pixel_Sizes(__VA_ARGS__)
#define FT_Get_Char_Index(...) ::Engine::Render::detail::Fonts().Get_Char_Index(__VA_ARGS__)
#define FT_Load_Glyph(...) ::Engine::Render::detail::Fonts().Load_Glyph(__VA_ARGS__)
#define FT_Render_Glyph(...) ::Engine::Render::detail::Fonts().Render_Glyph(__VA_ARGS__)
#define FT_Outline_Embolden(...) ::Engine::Render::detail::Fonts().Outline_Embolden(__VA_ARGS__)
#define hb_ft_font_create_referenced(...) ::Engine::Render::detail::Fonts().ft_font_create_referenced(__VA_ARGS__)
#define hb_ft_font_changed(...) ::Engine::Render::detail::Fonts().ft_font_changed(__VA_ARGS__)
#define hb_font_destroy(...) ::Engine::Render::detail::Fonts().font_destroy(__VA_ARGS__)
#define hb_buffer_create(...) ::Engine::Render::detail::Fonts().buffer_create(__VA_ARGS__)
#define hb_buffer_destroy(...) ::Engine::Render::detail::Fonts().buffer_destroy(__VA_ARGS__)
#define hb_buffer_add_utf32(...) ::Engine::Render::detail::Fonts().buffer_add_utf32(__VA_ARGS__)
#define hb_buffer_set_direction(...) ::Engine::Render::detail::Fonts().buffer_set_direction(__VA_ARGS__)
#define hb_buffer_guess_segment_properties(...) \
    ::Engine::Render::detail::Fonts().buffer_guess_segment_properties(__VA_ARGS__)
#define hb_buffer_get_glyph_infos(...) ::Engine::Render::detail::Fonts().buffer_get_glyph_infos(__VA_ARGS__)
#define hb_buffer_get_glyph_positions(...) ::Engine::Render::detail::Fonts().buffer_get_glyph_positions(__VA_ARGS__)
#define hb_shape(...) ::Engine::Render::detail::Fonts().shape(__VA_ARGS__)
