// A window's shape: the X server draws the window and takes its input only
// inside the round rectangles, ellipses and polygons the page gave.

#include <X11/extensions/shape.h>
#include <gdk/gdkx.h>
#include <gtk/gtk.h>
#undef Status  // Xlib's macro; ours is a type

#include <algorithm>
#include <cmath>
#include <vector>

#include "platform/linux/window_shape.hpp"
#include "platform/linux/window_shell.hpp"

namespace corvalind::linux_platform {

Status shape_window(ShellWindow& w, const platform::WindowShape& shape) {
    gtk_widget_realize(w.window);
    GdkWindow* gdk_window = gtk_widget_get_window(w.window);
    GdkDisplay* display = gdk_window_get_display(gdk_window);
    if (!GDK_IS_X11_DISPLAY(display)) return error("window shapes need X11");
    // The mask is drawn in X pixels: the parts are physical pixels already.
    const int scale = window_scale(w);
    int width = 0, height = 0;
    gtk_window_get_size(gtk_window_of(w), &width, &height);
    cairo_surface_t* mask =
        cairo_image_surface_create(CAIRO_FORMAT_A1, std::max(width * scale, 1), std::max(height * scale, 1));
    cairo_t* cr = cairo_create(mask);
    cairo_set_antialias(cr, CAIRO_ANTIALIAS_NONE);
    for (const auto& r : shape.round_rects) {
        const double radius = std::min({r.corner / 2.0, (r.right - r.left) / 2.0, (r.bottom - r.top) / 2.0});
        cairo_new_sub_path(cr);
        cairo_arc(cr, r.right - radius, r.top + radius, radius, -M_PI / 2, 0);
        cairo_arc(cr, r.right - radius, r.bottom - radius, radius, 0, M_PI / 2);
        cairo_arc(cr, r.left + radius, r.bottom - radius, radius, M_PI / 2, M_PI);
        cairo_arc(cr, r.left + radius, r.top + radius, radius, M_PI, 3 * M_PI / 2);
        cairo_close_path(cr);
    }
    for (const auto& e : shape.ellipses) {
        cairo_save(cr);
        cairo_translate(cr, (e.left + e.right) / 2.0, (e.top + e.bottom) / 2.0);
        cairo_scale(cr, (e.right - e.left) / 2.0, (e.bottom - e.top) / 2.0);
        cairo_new_sub_path(cr);
        cairo_arc(cr, 0, 0, 1, 0, 2 * M_PI);
        cairo_restore(cr);
    }
    for (const auto& polygon : shape.polygons) {
        for (std::size_t i = 0; i < polygon.size(); ++i)
            (i ? cairo_line_to : cairo_move_to)(cr, polygon[i].x, polygon[i].y);
        cairo_close_path(cr);
    }
    cairo_set_fill_rule(cr, CAIRO_FILL_RULE_WINDING);
    cairo_fill(cr);
    cairo_destroy(cr);
    cairo_region_t* region = gdk_cairo_region_create_from_surface(mask);
    cairo_surface_destroy(mask);
    std::vector<XRectangle> rects(std::size_t(cairo_region_num_rectangles(region)));
    for (std::size_t i = 0; i < rects.size(); ++i) {
        cairo_rectangle_int_t r;
        cairo_region_get_rectangle(region, int(i), &r);
        rects[i] = {short(r.x), short(r.y), static_cast<unsigned short>(r.width),
                    static_cast<unsigned short>(r.height)};
    }
    cairo_region_destroy(region);
    // The shape goes to X only. Given to GDK as well, it also clipped the web
    // view's drawing, mirrored top to bottom: a wheel whose shape ends above
    // the window's bottom lost as many rows at its top.
    Display* x = gdk_x11_display_get_xdisplay(display);
    const Window xid = gdk_x11_window_get_xid(gdk_window);
    gdk_x11_display_error_trap_push(display);
    for (int kind : {ShapeBounding, ShapeInput})
        XShapeCombineRectangles(x, xid, kind, 0, 0, rects.data(), int(rects.size()), ShapeSet, YXBanded);
    if (gdk_x11_display_error_trap_pop(display)) return error("the window shape was refused");
    gtk_widget_queue_draw(w.window);
    return {};
}

}  // namespace corvalind::linux_platform
