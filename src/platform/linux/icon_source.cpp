/*
 * Decodes the embedded PNG icon in memory and scales it to the size asked for, giving 32-bit
 * colour and mask planes of equal dimensions. The only export pairs the size query with the loader
 * as two plain functions, so nothing is decoded until the loader is called. Each call decodes
 * afresh and shares no state.
 */
#include "platform/linux/icon_source.hpp"

#include <gdk-pixbuf/gdk-pixbuf.h>

#include "embedded/corvalind_resources.hpp"

namespace corvalind::linux_platform {

namespace {

// GTK has no large-icon metric; 32 is the size desktops use for window icons.
std::pair<int, int> large_icon_metric() { return {32, 32}; }

Result<IconBitmaps> load_icon(int width, int height) {
    auto png = resources::program_icon_png();
    GdkPixbufLoader* loader = gdk_pixbuf_loader_new_with_type("png", nullptr);
    if (!loader) return error("no PNG loader");
    GError* err = nullptr;
    gdk_pixbuf_loader_write(loader, png.data(), png.size(), &err);
    // Closing ends the decode and reports a truncated image. It is skipped after a failed write
    // because a GError that is already set must not be passed in again.
    if (!err) gdk_pixbuf_loader_close(loader, &err);
    if (err) {
        std::string text = err->message;
        g_error_free(err);
        g_object_unref(loader);
        return error(text);
    }
    GdkPixbuf* full = gdk_pixbuf_loader_get_pixbuf(loader);
    GdkPixbuf* scaled = full ? gdk_pixbuf_scale_simple(full, width, height, GDK_INTERP_HYPER) : nullptr;
    // The loader owns the full-size pixbuf, so it is released only after scaling has made a
    // separate one.
    g_object_unref(loader);
    if (!scaled) return error("cannot scale the program icon");

    IconBitmaps out;
    out.width = std::uint32_t(width);
    out.height = std::uint32_t(height);
    std::vector<std::uint8_t> colour(std::size_t(width) * height * 4);
    out.mask.assign(colour.size(), 0);
    const int stride = gdk_pixbuf_get_rowstride(scaled);
    const int channels = gdk_pixbuf_get_n_channels(scaled);
    const guchar* px = gdk_pixbuf_get_pixels(scaled);
    for (int y = 0; y < height; ++y, ++out.rows_read) {
        for (int x = 0; x < width; ++x) {
            // Rows are stepped by the stride, since a row may be padded beyond width * channels
            // bytes.
            const guchar* p = px + y * stride + x * channels;
            std::uint8_t* c = &colour[(std::size_t(y) * width + x) * 4];
            // The pixbuf holds R, G, B; the output wants B, G, R, and alpha 255 when the source
            // has none.
            c[0] = p[2];
            c[1] = p[1];
            c[2] = p[0];
            c[3] = channels == 4 ? p[3] : 255;
            // The mask marks transparent pixels, as an icon's AND mask does.
            std::uint8_t* m = &out.mask[(std::size_t(y) * width + x) * 4];
            m[0] = m[1] = m[2] = c[3] == 0 ? 255 : 0;
        }
    }
    g_object_unref(scaled);
    out.colour = std::move(colour);
    return out;
}

}  // namespace

IconSource program_icon_source() { return {large_icon_metric, load_icon}; }

}  // namespace corvalind::linux_platform
