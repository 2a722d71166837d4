// The floor of a start: the least any program showing text in the system's
// fonts does. It loads the system's font configuration the way pango does
// by default (fontconfig's own start-up, the user's rules included) and
// draws one line of text with pango and cairo into an image in memory, then
// ends. ui_bench starts it as a whole process, as it starts the app.
//
//   text_floor [FONT]        (default "Inter 17": the welcome page's face)
//
// Exits 0 when the line left ink in the image, 1 when it did not.
#include <cairo.h>
#include <pango/pangocairo.h>

#include <cstdint>
#include <cstdio>

int main(int argc, char** argv)
{
    const char* font = argc > 1 ? argv[1] : "Inter 17";
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 320, 48);
    cairo_t* cr = cairo_create(surface);
    PangoLayout* layout = pango_cairo_create_layout(cr);
    PangoFontDescription* description = pango_font_description_from_string(font);
    pango_layout_set_font_description(layout, description);
    pango_layout_set_text(layout, "Sign In", -1);
    cairo_set_source_rgb(cr, 0, 0, 0);
    cairo_move_to(cr, 8, 8);
    pango_cairo_show_layout(cr, layout);
    cairo_surface_flush(surface);

    bool ink = false;
    const unsigned char* pixels = cairo_image_surface_get_data(surface);
    const int stride = cairo_image_surface_get_stride(surface);
    for (int y = 0; y < cairo_image_surface_get_height(surface) && !ink; ++y) {
        const auto* row = reinterpret_cast<const std::uint32_t*>(pixels + y * stride);
        for (int x = 0; x < cairo_image_surface_get_width(surface) && !ink; ++x)
            ink = row[x] != 0;
    }
    pango_font_description_free(description);
    g_object_unref(layout);
    cairo_destroy(cr);
    cairo_surface_destroy(surface);
    if (!ink)
        std::fprintf(stderr, "text_floor: the line left no ink\n");
    return ink ? 0 : 1;
}
