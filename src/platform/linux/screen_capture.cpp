// The screen as the X server shows it, read from the root window, and a
// pointer that moves on the spot.

#include <X11/extensions/XTest.h>
#include <gdk/gdkx.h>
#undef Status  // Xlib's macro; ours is a type

#include <algorithm>
#include <vector>

#include "platform/linux/screen_capture.hpp"

namespace corvalind::linux_platform {

// Returns a picture of exactly the requested size, four bytes a pixel in B, G, R order; the fourth
// byte stays 0. The area is in root window coordinates and may reach past the screen.
Result<platform::ScreenCapture> capture_x11_screen(platform::Rect area) {
    GdkDisplay* display = gdk_display_get_default();
    if (!GDK_IS_X11_DISPLAY(display)) return error("screen capture needs X11");
    Display* x = gdk_x11_display_get_xdisplay(display);
    Window root = DefaultRootWindow(x);
    XWindowAttributes attrs;
    if (!XGetWindowAttributes(x, root, &attrs)) return error("cannot read the screen size");

    platform::ScreenCapture capture{area.width, area.height,
                                    std::vector<unsigned char>(std::size_t(area.width) * area.height * 4, 0)};
    // Only the part on the screen can be read; the rest stays black.
    const int x0 = std::max(area.x, 0), y0 = std::max(area.y, 0);
    // With x = -10 and width 100, columns 0 to 89 of the screen are read. An area wholly outside
    // yields the black picture, not an error.
    const int x1 = std::min(area.x + area.width, attrs.width), y1 = std::min(area.y + area.height, attrs.height);
    if (x1 <= x0 || y1 <= y0) return capture;
    // Xlib's default handler ends the process on a protocol error; the trap turns a refused read
    // into a code that can be checked.
    gdk_x11_display_error_trap_push(display);
    XImage* image = XGetImage(x, root, x0, y0, unsigned(x1 - x0), unsigned(y1 - y0), AllPlanes, ZPixmap);
    const int failed = gdk_x11_display_error_trap_pop(display);
    if (!image || failed) {
        if (image) XDestroyImage(image);
        return error("screen capture failed");
    }
    for (int row = 0; row < y1 - y0; ++row) {
        for (int col = 0; col < x1 - x0; ++col) {
            const unsigned long pixel = XGetPixel(image, col, row);
            // Shifts back by the clipped part: in the example above, image column 0 lands in
            // output column 10.
            unsigned char* out =
                &capture.pixels[(std::size_t(row + y0 - area.y) * area.width + std::size_t(col + x0 - area.x)) * 4];
            // The mask picks the channel's bits and its trailing zeros give the shift: mask 0xff00
            // shifts by 8. A zero mask is replaced by 1, since __builtin_ctzl(0) is undefined.
            out[0] = (pixel & image->blue_mask) >> __builtin_ctzl(image->blue_mask ? image->blue_mask : 1);
            out[1] = (pixel & image->green_mask) >> __builtin_ctzl(image->green_mask ? image->green_mask : 1);
            out[2] = (pixel & image->red_mask) >> __builtin_ctzl(image->red_mask ? image->red_mask : 1);
        }
    }
    XDestroyImage(image);
    return capture;
}

// Sends one pixel right and one back as synthetic input, so the server reports motion. Does
// nothing on a display that is not X11.
void nudge_x11_pointer() {
    GdkDisplay* display = gdk_display_get_default();
    if (!GDK_IS_X11_DISPLAY(display)) return;
    Display* x = gdk_x11_display_get_xdisplay(display);
    XTestFakeRelativeMotionEvent(x, 1, 0, CurrentTime);
    XTestFakeRelativeMotionEvent(x, -1, 0, CurrentTime);
    // Xlib queues requests; without the flush the motion could wait until some later call sends
    // it.
    XFlush(x);
}

}  // namespace corvalind::linux_platform
