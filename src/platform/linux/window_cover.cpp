// A window's cover: an X window over all of it, painted by the X server
// itself, so that nothing the toolkit or the web view draws reaches the
// screen until the cover goes.
//
// With a compositor it is a transparent child: the window's picture is
// empty while it is there. Without one, a transparent pixel shows black,
// and a transparent window is put on screen by the X server from a picture
// of its own that it keeps whatever lies above it; the cover is then a
// window of its own above it, showing a copy of the screen it hides and
// taking no input. When it goes, the server shows the frames the window
// drew meanwhile. (A child cover there showed the window black for a frame
// when it went: the toolkit's first redraw after the exposure came out
// empty.)
//
// Painting under the page cannot help: a frame the toolkit draws reaches the
// screen in more than one step, and a window mapped or moved on screen shows
// its last, stale picture until its first repaint.

#include <X11/extensions/shape.h>
#include <gdk/gdkx.h>
#include <gtk/gtk.h>
#undef Status  // Xlib's macro; ours is a type

#include <algorithm>

#include "platform/linux/window_shell.hpp"

namespace corvalind::linux_platform {

namespace {

Display* xdisplay_of(GtkWidget* window) {
    GdkDisplay* display = gtk_widget_get_display(window);
    return GDK_IS_X11_DISPLAY(display) ? gdk_x11_display_get_xdisplay(display) : nullptr;
}

bool composited(GtkWidget* window) { return gdk_screen_is_composited(gtk_widget_get_screen(window)); }

void drop_cover(Display* x, ShellWindow& w) {
    if (!w.cover) return;
    XDestroyWindow(x, w.cover);
    w.cover = 0;
}

// A child of the window's own visual, transparent everywhere.
Window transparent_cover(Display* x, Window parent) {
    XWindowAttributes parent_attributes{};
    if (!XGetWindowAttributes(x, parent, &parent_attributes)) return 0;
    const int screen = DefaultScreen(x);
    XSetWindowAttributes attributes{};
    attributes.background_pixel = 0;
    attributes.border_pixel = 0;
    attributes.colormap = parent_attributes.colormap;
    return XCreateWindow(x, parent, 0, 0, unsigned(DisplayWidth(x, screen)), unsigned(DisplayHeight(x, screen)), 0,
                         parent_attributes.depth, InputOutput, parent_attributes.visual,
                         CWBackPixel | CWBorderPixel | CWColormap, &attributes);
}

// The window's area on screen, clipped to the screen; empty when it is off
// it (a parked window: nothing of it shows).
platform::Rect on_screen(Display* x, platform::Rect area) {
    const int screen = DefaultScreen(x);
    const int left = std::max(area.x, 0), top = std::max(area.y, 0);
    const int right = std::min(area.x + area.width, DisplayWidth(x, screen));
    const int bottom = std::min(area.y + area.height, DisplayHeight(x, screen));
    if (left >= right || top >= bottom) return {0, 0, 0, 0};
    return {left, top, right - left, bottom - top};
}

// A window of its own over `area`, showing the screen there as it is now
// (every window on it included), letting pointer and drags through to the
// windows below: its input shape is empty.
Window screen_copy_cover(Display* x, platform::Rect area) {
    const platform::Rect shown = on_screen(x, area);
    if (shown.width == 0) return 0;
    const int screen = DefaultScreen(x);
    const Window root = RootWindow(x, screen);
    const auto width = unsigned(shown.width), height = unsigned(shown.height);
    const Pixmap copy = XCreatePixmap(x, root, width, height, unsigned(DefaultDepth(x, screen)));
    XGCValues values{};
    values.subwindow_mode = IncludeInferiors;
    const GC gc = XCreateGC(x, copy, GCSubwindowMode, &values);
    XCopyArea(x, root, copy, gc, shown.x, shown.y, width, height, 0, 0);
    XFreeGC(x, gc);
    XSetWindowAttributes attributes{};
    attributes.background_pixmap = copy;
    attributes.border_pixel = 0;
    attributes.override_redirect = True;
    const Window cover = XCreateWindow(x, root, shown.x, shown.y, width, height, 0, CopyFromParent, InputOutput,
                                       CopyFromParent, CWBackPixmap | CWBorderPixel | CWOverrideRedirect, &attributes);
    XFreePixmap(x, copy);  // the window keeps its background
    XShapeCombineRectangles(x, cover, ShapeInput, 0, 0, nullptr, 0, ShapeSet, Unsorted);
    return cover;
}

void place_cover(ShellWindow& w, platform::Rect area) {
    Display* x = xdisplay_of(w.window);
    GdkWindow* gdk = gtk_widget_get_window(w.window);
    if (!x || !gdk) return;
    gdk_x11_display_error_trap_push(gtk_widget_get_display(w.window));
    // The new cover is up before the old one goes: nothing shows between.
    const Window old = w.cover;
    w.cover_beside = !composited(w.window);
    w.cover = w.cover_beside ? screen_copy_cover(x, area) : transparent_cover(x, gdk_x11_window_get_xid(gdk));
    if (w.cover) XMapRaised(x, w.cover);
    if (old) XDestroyWindow(x, old);
    XFlush(x);
    gdk_x11_display_error_trap_pop_ignored(gtk_widget_get_display(w.window));
}

}  // namespace

void cover_window(ShellWindow& w, platform::Rect area) {
    gtk_widget_realize(w.window);
    w.concealed = true;
    place_cover(w, area);
}

void move_cover(ShellWindow& w, platform::Rect area) {
    // A child goes wherever the window goes; a cover beside it is made again
    // for the new place, before the window gets there.
    if (w.concealed && !composited(w.window)) place_cover(w, area);
}

void raise_window(ShellWindow& w) {
    GdkWindow* gdk = gtk_widget_get_window(w.window);
    if (!gdk) return;
    Display* x = xdisplay_of(w.window);
    if (!x || !w.cover || !w.cover_beside) return gdk_window_raise(gdk);
    // Raised above its cover first, the window showed its unpainted picture
    // until the cover came back over it: it goes right below the cover, in
    // one request, where it is the cover's sibling.
    gdk_x11_display_error_trap_push(gtk_widget_get_display(w.window));
    const Window xid = gdk_x11_window_get_xid(gdk);
    Window root = 0, parent = 0, *children = nullptr;
    unsigned count = 0;
    const bool beside = XQueryTree(x, xid, &root, &parent, &children, &count) && parent == root;
    if (children) XFree(children);
    if (beside) {
        XWindowChanges changes{};
        changes.sibling = w.cover;
        changes.stack_mode = Below;
        XConfigureWindow(x, xid, CWSibling | CWStackMode, &changes);
    } else {
        gdk_window_raise(gdk);
        XRaiseWindow(x, w.cover);
    }
    XFlush(x);
    gdk_x11_display_error_trap_pop_ignored(gtk_widget_get_display(w.window));
}

void uncover_window(ShellWindow& w) {
    w.concealed = false;
    Display* x = xdisplay_of(w.window);
    if (!x || !w.cover) return;
    gdk_x11_display_error_trap_push(gtk_widget_get_display(w.window));
    // Nothing painted by the server where a child cover was: the window's
    // picture keeps what the cover left (transparent) until its next frame.
    if (GdkWindow* gdk = gtk_widget_get_window(w.window); gdk && !w.cover_beside)
        XSetWindowBackgroundPixmap(x, gdk_x11_window_get_xid(gdk), None);
    drop_cover(x, w);
    XFlush(x);
    gdk_x11_display_error_trap_pop_ignored(gtk_widget_get_display(w.window));
}

}  // namespace corvalind::linux_platform
