// SVG through librsvg: rendered at the document's natural size with no base
// location (no outside files are read), in tiles because cairo surfaces stop
// at 32767 px a side.

#include <cairo.h>
#include <librsvg/rsvg.h>

#include <cmath>
#include <cstring>

#include "convert/image_decoders.hpp"
#include "convert/image_load.hpp"

namespace corvalind {

namespace {

// An SVG is sized before it is drawn: its intrinsic lengths become pixels through these constants,
// are rounded and checked against the limits, and then the RGBA canvas is allocated. The document
// is rendered once for each tile, onto a cairo surface of the tile's own, and the pixels are
// copied to the tile's place in the canvas. A failure in one tile gives up the whole picture.
constexpr double k_dpi = 96.0;
constexpr double k_default_side = 100.0;
constexpr double k_font_size = 12.0;
constexpr std::uint32_t k_max_side = 32768;
// Equals 16384 x 16384, so the side limit alone is not enough: 32768 x 8192 just passes, 32768 x
// 8193 is refused.
constexpr std::uint64_t k_max_pixels = 268'435'456;
constexpr std::uint32_t k_tile = 8192;

struct HandleCloser {
    void operator()(RsvgHandle* h) const { g_object_unref(h); }
};

// A percentage arrives as a fraction, so 50% is 0.5: 100 px against a viewBox side of 200, or 50
// px with no viewBox. The absolute units agree with each other: 1 in, 2.54 cm and 72 pt each give
// 96 px.
double length_in_px(const RsvgLength& length, bool has_viewbox, double viewbox_side) {
    switch (length.unit) {
        case RSVG_UNIT_PX:
            return length.length;
        case RSVG_UNIT_IN:
            return length.length * k_dpi;
        case RSVG_UNIT_CM:
            return length.length * k_dpi / 2.54;
        case RSVG_UNIT_MM:
            return length.length * k_dpi / 25.4;
        case RSVG_UNIT_PT:
            return length.length * k_dpi / 72.0;
        case RSVG_UNIT_PC:
            return length.length * k_dpi / 6.0;
        case RSVG_UNIT_EM:
            return length.length * k_font_size;
        case RSVG_UNIT_EX:
            return length.length * k_font_size / 2.0;
        case RSVG_UNIT_PERCENT:  // also what a missing width or height reads as
        default:
            return length.length * (has_viewbox ? viewbox_side : k_default_side);
    }
}

// Rounded half away from zero, saturated to 32 bits (negative or NaN gives 0).
std::uint32_t rounded_side(float v) {
    const float r = std::round(v);
    // Negated because comparisons with NaN are false: this way NaN returns here and never reaches
    // the cast.
    if (!(r > 0.0f)) return 0;
    // The largest float below 2^32; casting anything greater to 32 bits would be undefined.
    if (r > 4294967040.0f) return 0xFFFFFFFFu;
    return std::uint32_t(r);
}

// Cairo's ARGB32 holds premultiplied colour in native-endian words, while the canvas takes
// straight colour as R, G, B, A bytes.
void copy_unpremultiplied(cairo_surface_t* surface, Picture& canvas, std::uint32_t left, std::uint32_t top,
                          std::uint32_t w, std::uint32_t h) {
    // Drawing still pending must reach the surface's memory before it is read directly.
    cairo_surface_flush(surface);
    const std::uint8_t* data = cairo_image_surface_get_data(surface);
    const int stride = cairo_image_surface_get_stride(surface);
    for (std::uint32_t y = 0; y < h; ++y) {
        const auto* src = reinterpret_cast<const std::uint32_t*>(data + std::size_t(y) * stride);
        std::uint8_t* dst = canvas.row(top + y) + std::size_t(left) * 4;
        for (std::uint32_t x = 0; x < w; ++x, dst += 4) {
            const std::uint32_t px = src[x];
            const std::uint32_t a = px >> 24;
            // Avoids dividing by zero; the canvas pixel stays as make_picture left it.
            if (a == 0) continue;
            const std::uint32_t r = px >> 16 & 0xFF, g = px >> 8 & 0xFF, b = px & 0xFF;
            // Adding a / 2 rounds to nearest: r = 64 at a = 128 gives (16320 + 64) / 128 = 128.
            // Premultiplied colour does not exceed alpha, so the result stays within 255.
            dst[0] = std::uint8_t((r * 255 + a / 2) / a);
            dst[1] = std::uint8_t((g * 255 + a / 2) / a);
            dst[2] = std::uint8_t((b * 255 + a / 2) / a);
            dst[3] = std::uint8_t(a);
        }
    }
}

}  // namespace

Result<Picture> render_svg_picture(ImageBytes document, const std::string& display_name) {
    GError* err = nullptr;
    std::unique_ptr<RsvgHandle, HandleCloser> handle(rsvg_handle_new_from_data(document.data(), document.size(), &err));
    if (err) g_error_free(err);
    if (!handle) return error(image_damaged_text(display_name));
    // Keeps physical units inside the drawing on the same scale as length_in_px uses for the outer
    // size.
    rsvg_handle_set_dpi(handle.get(), k_dpi);

    gboolean has_w = FALSE, has_h = FALSE, has_vb = FALSE;
    RsvgLength lw{}, lh{};
    RsvgRectangle vb{};
    rsvg_handle_get_intrinsic_dimensions(handle.get(), &has_w, &lw, &has_h, &lh, &has_vb, &vb);
    const float doc_w = float(has_w ? length_in_px(lw, has_vb, vb.width) : has_vb ? vb.width : k_default_side);
    const float doc_h = float(has_h ? length_in_px(lh, has_vb, vb.height) : has_vb ? vb.height : k_default_side);

    std::uint32_t w = rounded_side(doc_w), h = rounded_side(doc_h);
    if (w > k_max_side || h > k_max_side) return error(image_too_large_text(display_name));
    // A side that rounds to 0, such as 0.3 px, still gets one pixel.
    w = std::max(w, 1u);
    h = std::max(h, 1u);
    if (std::uint64_t(w) * h > k_max_pixels) return error(image_too_large_text(display_name));

    Picture canvas = make_picture(w, h, PixelLayout::Rgba8);
    // Keeps the unrounded size, so the drawing is not stretched to whole pixels: a width of 100.4
    // is drawn at that scale on a canvas of 100.
    const RsvgRectangle viewport{0.0, 0.0, double(doc_w), double(doc_h)};
    for (std::uint32_t top = 0; top < h; top += k_tile) {
        for (std::uint32_t left = 0; left < w; left += k_tile) {
            const std::uint32_t tw = std::min(k_tile, w - left), th = std::min(k_tile, h - top);
            cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, int(tw), int(th));
            cairo_t* cr = cairo_create(surface);
            // Every tile renders the same full viewport, moved so that the tile's corner falls on
            // the surface's origin; without the shift each would show the top left part.
            cairo_translate(cr, -double(left), -double(top));
            GError* render_err = nullptr;
            const bool ok = rsvg_handle_render_document(handle.get(), cr, &viewport, &render_err);
            if (render_err) g_error_free(render_err);
            // A surface that could not be created puts its context in an error state too, so this
            // one check covers both. It must come before the context is destroyed.
            const bool surface_ok = cairo_status(cr) == CAIRO_STATUS_SUCCESS;
            cairo_destroy(cr);
            if (ok && surface_ok) copy_unpremultiplied(surface, canvas, left, top, tw, th);
            cairo_surface_destroy(surface);
            if (!ok || !surface_ok) return error(image_damaged_text(display_name));
        }
    }
    return canvas;
}

}  // namespace corvalind
