// Small X11 helper for the end-to-end tests.
//   xtool close <window-id>            sends WM_DELETE_WINDOW, as a frame's close button does
//   xtool move <dx> <dy> [steps] [ms]  moves the pointer by (dx, dy) through XTEST in even
//                                      steps with a pause between them, so raw motion and
//                                      drag positions arrive as from a real mouse
//   xtool grab <window-id|root> <x> <y> <w> <h>
//                                      writes the area's pixels as R, G, B, A bytes to stdout:
//                                      one read of the root is what the screen shows; of a
//                                      window, what it painted (alpha included)
//   xtool wallpaper <file> <w> <h>     makes the R, G, B bytes of the file (w × h) the root
//                                      window's picture, also for a compositor that draws it
//   xtool watch <x> <y> <w> <h> <seconds> <worst-file>
//                                      reads the screen area over and over for that long and
//                                      prints, per read, the milliseconds since the start and
//                                      the number of black pixels; the read with the most
//                                      black goes to the file as R, G, B, A bytes
//   xtool frames <window-id> <seconds> prints how many times the window's picture changed in
//                                      that time (each change reported once, then cleared)

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/extensions/Xdamage.h>
#include <poll.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <vector>

namespace {

int close_window(Display* display, const char* id) {
    Window window = Window(std::strtoul(id, nullptr, 0));
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = long(XInternAtom(display, "WM_DELETE_WINDOW", False));
    event.xclient.data.l[1] = CurrentTime;
    XSendEvent(display, window, False, NoEventMask, &event);
    XSync(display, False);
    return 0;
}

int move_pointer(Display* display, int dx, int dy, int steps, int pause_ms) {
    if (steps < 1) steps = 1;
    int done_x = 0, done_y = 0;
    for (int i = 1; i <= steps; ++i) {
        const int to_x = int(std::lround(double(dx) * i / steps)), to_y = int(std::lround(double(dy) * i / steps));
        XTestFakeRelativeMotionEvent(display, to_x - done_x, to_y - done_y, CurrentTime);
        XFlush(display);
        done_x = to_x;
        done_y = to_y;
        if (pause_ms > 0 && i < steps) {
            timespec pause{pause_ms / 1000, (pause_ms % 1000) * 1000000L};
            nanosleep(&pause, nullptr);
        }
    }
    XSync(display, False);
    return 0;
}

int grab(Display* display, const char* id, int x, int y, int width, int height) {
    const Window window =
        std::strcmp(id, "root") == 0 ? DefaultRootWindow(display) : Window(std::strtoul(id, nullptr, 0));
    XWindowAttributes attributes{};
    if (width <= 0 || height <= 0 || !XGetWindowAttributes(display, window, &attributes)) return 1;
    XImage* image = XGetImage(display, window, x, y, unsigned(width), unsigned(height), AllPlanes, ZPixmap);
    if (!image) return 1;
    const bool has_alpha = attributes.depth == 32;
    std::vector<unsigned char> out;
    out.reserve(std::size_t(width) * std::size_t(height) * 4);
    for (int row = 0; row < height; ++row)
        for (int column = 0; column < width; ++column) {
            const unsigned long pixel = XGetPixel(image, column, row);
            out.push_back((pixel >> 16) & 0xff);
            out.push_back((pixel >> 8) & 0xff);
            out.push_back(pixel & 0xff);
            out.push_back(has_alpha ? (pixel >> 24) & 0xff : 0xff);
        }
    XDestroyImage(image);
    return std::fwrite(out.data(), 1, out.size(), stdout) == out.size() ? 0 : 1;
}

// A pixel the screen shows black: what an ARGB window that painted nothing
// shows without a compositor.
bool is_black(unsigned long pixel) { return (pixel & 0xffffff) == 0; }

int watch(Display* display, int x, int y, int width, int height, double seconds, const char* worst_file) {
    if (width <= 0 || height <= 0) return 1;
    const Window root = DefaultRootWindow(display);
    timespec start{};
    clock_gettime(CLOCK_MONOTONIC, &start);
    auto elapsed_ms = [&start] {
        timespec now{};
        clock_gettime(CLOCK_MONOTONIC, &now);
        return double(now.tv_sec - start.tv_sec) * 1000 + double(now.tv_nsec - start.tv_nsec) / 1e6;
    };
    long worst = -1;
    std::vector<unsigned char> worst_pixels;
    while (elapsed_ms() < seconds * 1000) {
        XImage* image = XGetImage(display, root, x, y, unsigned(width), unsigned(height), AllPlanes, ZPixmap);
        if (!image) return 1;
        long black = 0;
        for (int row = 0; row < height; ++row)
            for (int column = 0; column < width; ++column) black += is_black(XGetPixel(image, column, row));
        std::printf("%.1f %ld\n", elapsed_ms(), black);
        if (black > worst) {
            worst = black;
            worst_pixels.clear();
            for (int row = 0; row < height; ++row)
                for (int column = 0; column < width; ++column) {
                    const unsigned long pixel = XGetPixel(image, column, row);
                    worst_pixels.insert(worst_pixels.end(), {static_cast<unsigned char>((pixel >> 16) & 0xff),
                                                             static_cast<unsigned char>((pixel >> 8) & 0xff),
                                                             static_cast<unsigned char>(pixel & 0xff), 0xff});
                }
        }
        XDestroyImage(image);
    }
    std::fflush(stdout);
    std::FILE* out = std::fopen(worst_file, "wb");
    if (!out) return 1;
    const bool written = std::fwrite(worst_pixels.data(), 1, worst_pixels.size(), out) == worst_pixels.size();
    return std::fclose(out) == 0 && written ? 0 : 1;
}

int count_frames(Display* display, const char* id, double seconds) {
    int event_base = 0, error_base = 0;
    if (!XDamageQueryExtension(display, &event_base, &error_base)) return 1;
    const Window window = Window(std::strtoul(id, nullptr, 0));
    const Damage damage = XDamageCreate(display, window, XDamageReportNonEmpty);
    // A new damage object holds the whole window: that is no change.
    XDamageSubtract(display, damage, None, None);
    XSync(display, False);
    while (XPending(display)) {
        XEvent event;
        XNextEvent(display, &event);
    }
    timespec start{};
    clock_gettime(CLOCK_MONOTONIC, &start);
    auto left_ms = [&start, seconds] {
        timespec now{};
        clock_gettime(CLOCK_MONOTONIC, &now);
        return seconds * 1000 - (double(now.tv_sec - start.tv_sec) * 1000 + double(now.tv_nsec - start.tv_nsec) / 1e6);
    };
    long frames = 0;
    for (double left = left_ms(); left > 0; left = left_ms()) {
        while (XPending(display)) {
            XEvent event;
            XNextEvent(display, &event);
            if (event.type != event_base + XDamageNotify) continue;
            ++frames;
            XDamageSubtract(display, damage, None, None);
        }
        pollfd connection{ConnectionNumber(display), POLLIN, 0};
        poll(&connection, 1, int(std::ceil(left)));
    }
    XDamageDestroy(display, damage);
    std::printf("%ld\n", frames);
    return 0;
}

int wallpaper(Display* display, const char* file, int width, int height) {
    if (width <= 0 || height <= 0) return 1;
    std::vector<unsigned char> rgb(std::size_t(width) * std::size_t(height) * 3);
    std::FILE* in = std::fopen(file, "rb");
    if (!in) return 1;
    const bool read = std::fread(rgb.data(), 1, rgb.size(), in) == rgb.size();
    std::fclose(in);
    if (!read) return 1;
    const int screen = DefaultScreen(display);
    const Window root = RootWindow(display, screen);
    const unsigned depth = unsigned(DefaultDepth(display, screen));
    const Pixmap pixmap = XCreatePixmap(display, root, unsigned(width), unsigned(height), depth);
    XImage* image = XCreateImage(display, DefaultVisual(display, screen), depth, ZPixmap, 0, nullptr, unsigned(width),
                                 unsigned(height), 32, 0);
    if (!image) return 1;
    image->data = static_cast<char*>(std::malloc(std::size_t(image->bytes_per_line) * std::size_t(height)));
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const unsigned char* p = &rgb[(std::size_t(y) * std::size_t(width) + std::size_t(x)) * 3];
            XPutPixel(image, x, y, (unsigned long)(p[0]) << 16 | (unsigned long)(p[1]) << 8 | p[2]);
        }
    const GC gc = XCreateGC(display, pixmap, 0, nullptr);
    XPutImage(display, pixmap, gc, image, 0, 0, 0, 0, unsigned(width), unsigned(height));
    XFreeGC(display, gc);
    XDestroyImage(image);
    XSetWindowBackgroundPixmap(display, root, pixmap);
    XClearWindow(display, root);
    // Compositors draw the root from this property; the pixmap outlives us.
    for (const char* name : {"_XROOTPMAP_ID", "ESETROOT_PMAP_ID"}) {
        const Atom atom = XInternAtom(display, name, False);
        XChangeProperty(display, root, atom, XA_PIXMAP, 32, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(&pixmap), 1);
    }
    XSetCloseDownMode(display, RetainPermanent);
    XSync(display, False);
    return 0;
}

int usage() {
    std::fprintf(stderr,
                 "usage: xtool close <window-id> | xtool move <dx> <dy> [steps] [ms] |"
                 " xtool grab <window-id|root> <x> <y> <w> <h> | xtool wallpaper <file> <w> <h> |"
                 " xtool watch <x> <y> <w> <h> <seconds> <worst-file> | xtool frames <window-id> <seconds>\n");
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    const bool close = argc == 3 && std::strcmp(argv[1], "close") == 0;
    const bool move = argc >= 4 && argc <= 6 && std::strcmp(argv[1], "move") == 0;
    const bool grab_area = argc == 7 && std::strcmp(argv[1], "grab") == 0;
    const bool set_wallpaper = argc == 5 && std::strcmp(argv[1], "wallpaper") == 0;
    const bool watch_area = argc == 8 && std::strcmp(argv[1], "watch") == 0;
    const bool frames = argc == 4 && std::strcmp(argv[1], "frames") == 0;
    if (!close && !move && !grab_area && !set_wallpaper && !watch_area && !frames) return usage();
    Display* display = XOpenDisplay(nullptr);
    if (!display) {
        std::fprintf(stderr, "xtool: cannot open display\n");
        return 1;
    }
    const int rc = frames          ? count_frames(display, argv[2], std::atof(argv[3]))
                   : watch_area    ? watch(display, std::atoi(argv[2]), std::atoi(argv[3]), std::atoi(argv[4]),
                                           std::atoi(argv[5]), std::atof(argv[6]), argv[7])
                   : set_wallpaper ? wallpaper(display, argv[2], std::atoi(argv[3]), std::atoi(argv[4]))
                   : close         ? close_window(display, argv[2])
                   : grab_area     ? grab(display, argv[2], std::atoi(argv[3]), std::atoi(argv[4]), std::atoi(argv[5]),
                                          std::atoi(argv[6]))
                                   : move_pointer(display, std::atoi(argv[2]), std::atoi(argv[3]),
                                              argc > 4 ? std::atoi(argv[4]) : 1, argc > 5 ? std::atoi(argv[5]) : 0);
    XCloseDisplay(display);
    return rc;
}
