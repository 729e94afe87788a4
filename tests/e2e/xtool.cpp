// Small X11 helper for the end-to-end tests.
//   xtool close <window-id>            sends WM_DELETE_WINDOW, as a frame's close button does
//   xtool move <dx> <dy> [steps] [ms]  moves the pointer by (dx, dy) through XTEST in even
//                                      steps with a pause between them, so raw motion and
//                                      drag positions arrive as from a real mouse

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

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

int usage() {
    std::fprintf(stderr, "usage: xtool close <window-id> | xtool move <dx> <dy> [steps] [ms]\n");
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    const bool close = argc == 3 && std::strcmp(argv[1], "close") == 0;
    const bool move = argc >= 4 && argc <= 6 && std::strcmp(argv[1], "move") == 0;
    if (!close && !move) return usage();
    Display* display = XOpenDisplay(nullptr);
    if (!display) {
        std::fprintf(stderr, "xtool: cannot open display\n");
        return 1;
    }
    const int rc = close ? close_window(display, argv[2])
                         : move_pointer(display, std::atoi(argv[2]), std::atoi(argv[3]),
                                        argc > 4 ? std::atoi(argv[4]) : 1, argc > 5 ? std::atoi(argv[5]) : 0);
    XCloseDisplay(display);
    return rc;
}
