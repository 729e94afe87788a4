#pragma once
// The window shell as the core sees it: windows found by label, events to
// pages, work posted to the main thread, and the loop's exit. The Linux
// implementation lives in platform/linux; tests use a recording fake.

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.hpp"

namespace corvalind::platform {

struct Point {
    int x = 0;
    int y = 0;
    friend bool operator==(const Point&, const Point&) = default;
};

struct Size {
    double width = 0;
    double height = 0;
};

struct Rect {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
    friend bool operator==(const Rect&, const Rect&) = default;
};

// A monitor as the program places windows on it: physical pixels.
struct Monitor {
    Rect bounds;
    Rect work_area;
    double scale = 1;
};

// A window's shape: the union of these parts, in physical pixels relative
// to the window's top-left corner. Outside it, input reaches what lies behind.
struct ShapeRoundRect {
    int left, top, right, bottom;  // right and bottom exclusive
    int corner;  // width and height of the corner ellipse
};
struct ShapeEllipse {
    int left, top, right, bottom;  // bounding box, right and bottom exclusive
};
struct WindowShape {
    std::vector<ShapeRoundRect> round_rects;
    std::vector<ShapeEllipse> ellipses;
    std::vector<std::vector<Point>> polygons;
};

// A screen area as 32-bit pixels blue, green, red, unused; rows top first.
struct ScreenCapture {
    int width = 0;
    int height = 0;
    std::vector<unsigned char> pixels;
};

// A file drag over a window that takes drops. Enter carries the dragged
// paths, Drop the dropped ones; positions are physical pixels relative to
// the window's client area.
enum class DragDropKind { Enter, Over, Drop, Leave };

struct DragDropEvent {
    DragDropKind kind = DragDropKind::Leave;
    std::vector<std::filesystem::path> paths;
    double x = 0;
    double y = 0;
};

enum class WindowEventKind { CloseRequested, FocusLost, FocusGained, DragDrop };

struct WindowEvent {
    WindowEventKind kind;
    bool prevent_close = false;  // set by a close-request handler to keep the window
    DragDropEvent drag{};  // for DragDrop
};

using WindowEventHandler = std::function<void(WindowEvent&)>;

class Shell {
public:
    virtual ~Shell() = default;

    virtual bool window_exists(std::string_view label) = 0;
    // Maps the window. A transparent window stays concealed until its page
    // has drawn a frame after everything sent to it so far (see
    // reveal_when_painted); one already on screen is only raised.
    virtual Status show(std::string_view label) = 0;
    // Clears what a transparent window shows before unmapping it, so that no
    // compositor keeps its last picture for the next time it is mapped.
    virtual Status hide(std::string_view label) = 0;
    // Keeps whatever the window's page draws off the screen: the window still
    // takes drags and clicks within its shape, but shows what lies behind it.
    virtual Status conceal(std::string_view label) = 0;
    // Ends the concealment once the page has drawn a frame after every event
    // sent to it so far, or after a bounded wait (logged).
    virtual Status reveal_when_painted(std::string_view label) = 0;
    // Runs `then` on the main thread once the window has drawn its page's
    // frame after every event sent to it so far, with false once a bounded
    // wait ran out (logged) or when there is no such window.
    virtual void when_painted(std::string_view label, std::function<void(bool painted)> then) = 0;
    virtual Status unminimize(std::string_view label) = 0;
    virtual Status set_focus(std::string_view label) = 0;
    // Inner size in logical pixels.
    virtual Status set_size(std::string_view label, Size size) = 0;
    // Outer top-left corner in physical pixels.
    virtual Status set_position(std::string_view label, Point position) = 0;
    virtual Result<Point> outer_position(std::string_view label) = 0;
    virtual Result<double> scale_factor(std::string_view label) = 0;
    virtual Status set_always_on_top(std::string_view label, bool on_top) = 0;
    virtual Status set_title(std::string_view label, std::string_view title) = 0;
    // Centres the window in the work area of the monitor it is on.
    virtual Status center_in_work_area(std::string_view label) = 0;
    virtual Result<bool> is_visible(std::string_view label) = 0;

    virtual Status set_window_shape(std::string_view label, const WindowShape& shape) = 0;
    // Loads the window's page again from its current address; a page that
    // is still loading is left to finish.
    virtual Status reload_page(std::string_view label) = 0;
    virtual Result<ScreenCapture> capture_screen(Rect physical) = 0;
    // Moves the pointer one pixel and back, so drag sources notice a new window under it.
    virtual void nudge_pointer() = 0;
    // Whether a compositor blends windows with what lies beneath them.
    // Without one, what a transparent window has not painted shows black, and
    // a page that fades its content out shows it darkening to black.
    virtual bool composited() = 0;

    // The monitor that contains a physical screen point, and the primary one.
    virtual std::optional<Monitor> monitor_at(Point physical) = 0;
    virtual std::optional<Monitor> primary_monitor() = 0;

    // Handlers run on the main thread with every event of that window.
    virtual void add_window_event_handler(std::string_view label, WindowEventHandler handler) = 0;

    // Sends a `cv:` event with a JSON payload to every page of every window.
    // A page that is still loading gets it, in order, once it has loaded.
    virtual Status emit_to_all(std::string_view event, std::string_view payload_json) = 0;

    // Runs `task` on the main thread; callable from any thread.
    virtual void run_on_main(std::function<void()> task) = 0;
    // Runs `task` on the main thread once `delay` has passed; callable from any
    // thread. A timer, not a sleeping thread: nothing outlives the loop.
    virtual void run_after(std::chrono::milliseconds delay, std::function<void()> task) = 0;

    // Asks the event loop to end with this exit code.
    virtual void request_exit(int code) = 0;
};

// The launch-at-login switch.
class LoginSwitch {
public:
    virtual ~LoginSwitch() = default;
    virtual Result<bool> is_enabled() = 0;
    virtual Status enable() = 0;
    virtual Status disable() = 0;
};

}  // namespace corvalind::platform
