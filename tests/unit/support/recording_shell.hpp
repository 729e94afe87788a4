/*
 * Plays the window system in memory: window operations change entries of a map and log a line
 * each, while main-thread tasks, timers and, on request, paint waits are queued instead of run. A
 * test calls the code it checks, then empties those queues itself, and so decides when deferred
 * work happens. Queued work runs after the mutex is released, because it may call back into the
 * shell. The login switch at the end is separate, with a flag and a call log of its own.
 */
#pragma once
// A shell that records every call, for unit tests of commands and jobs.

#include <map>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "lib/app/app.hpp"

namespace corvalind::testing {

struct RecordedEvent {
    std::string name;
    std::string payload;
};

class RecordingShell : public platform::Shell {
public:
    struct Window {
        bool visible = false;
        bool focused = false;
        bool concealed = false;
        std::string title;
        platform::Size size{};
        platform::Point position{};
        double scale = 1;
        platform::WindowShape shape;
        std::vector<platform::WindowEventHandler> handlers;
    };

    explicit RecordingShell(std::vector<std::string> labels = {"wheel", "dashboard", "editor", "tool", "toast",
                                                               "tray"}) {
        // operator[] creates a default entry: hidden, unfocused, at scale 1. A label without an
        // entry gets an error from op().
        for (auto& l : labels) windows[l];
    }

    bool window_exists(std::string_view label) override { return windows.count(std::string(label)) != 0; }
    Status show(std::string_view l) override {
        return op(l, "show", [](Window& w) { w.visible = true; });
    }
    Status hide(std::string_view l) override {
        return op(l, "hide", [](Window& w) { w.visible = false; });
    }
    Status conceal(std::string_view l) override {
        return op(l, "conceal", [](Window& w) { w.concealed = true; });
    }
    Status reveal_when_painted(std::string_view l) override {
        // Clears the flag at once, whatever `paints_held` says; only when_painted() is held back
        // by that.
        return op(l, "reveal", [](Window& w) { w.concealed = false; });
    }
    // Run at once, as by a window that draws at once; kept when `paints_held`, for the test to paint the
    // windows when it means to.
    void when_painted(std::string_view l, std::function<void(bool)> then) override {
        {
            // The inner scope ends the lock before `then` runs. The mutex isn't recursive, so a
            // callback that calls show() or another locking method would deadlock.
            std::lock_guard g(mutex);
            calls.push_back("when_painted:" + std::string(l));
            if (paints_held) {
                paint_waits.push_back(std::move(then));
                return;
            }
        }
        then(true);
    }
    Status unminimize(std::string_view l) override {
        return op(l, "unminimize", [](Window&) {});
    }
    Status set_focus(std::string_view l) override {
        return op(l, "focus", [](Window& w) { w.focused = true; });
    }
    Status set_size(std::string_view l, platform::Size s) override {
        return op(l, "size", [s](Window& w) { w.size = s; });
    }
    Status set_position(std::string_view l, platform::Point p) override {
        return op(l, "position", [p](Window& w) { w.position = p; });
    }
    Result<platform::Point> outer_position(std::string_view l) override {
        // Checked first, because operator[] below would create the missing window.
        if (!window_exists(l)) return error("no window");
        return windows[std::string(l)].position;
    }
    Result<double> scale_factor(std::string_view l) override {
        if (!window_exists(l)) return error("no window");
        return windows[std::string(l)].scale;
    }
    Status set_always_on_top(std::string_view l, bool) override {
        return op(l, "on_top", [](Window&) {});
    }
    Status set_title(std::string_view l, std::string_view t) override {
        return op(l, "title", [t](Window& w) { w.title = std::string(t); });
    }
    Status center_in_work_area(std::string_view l) override {
        return op(l, "center", [](Window&) {});
    }
    Result<bool> is_visible(std::string_view l) override {
        if (!window_exists(l)) return error("no window");
        return windows[std::string(l)].visible;
    }
    Status set_window_shape(std::string_view l, const platform::WindowShape& shape) override {
        // op() runs the function before it returns, so the captured reference to `shape` is still
        // valid.
        return op(l, "shape", [&](Window& w) { w.shape = shape; });
    }
    Status reload_page(std::string_view l) override {
        return op(l, "reload", [](Window&) {});
    }
    Result<platform::ScreenCapture> capture_screen(platform::Rect r) override {
        std::lock_guard g(mutex);
        calls.push_back("capture");
        // Four bytes per pixel, each 200: a 20 by 10 rectangle gives 800 bytes. The cast makes the
        // product a std::size_t calculation.
        platform::ScreenCapture c{r.width, r.height,
                                  std::vector<unsigned char>(std::size_t(r.width) * r.height * 4, 200)};
        return c;
    }
    void nudge_pointer() override {
        std::lock_guard g(mutex);
        calls.push_back("nudge");
    }
    bool composited() override { return compositor; }
    std::optional<platform::Monitor> monitor_at(platform::Point p) override {
        // The left and top edges belong to a monitor, the right and bottom ones don't: on the
        // default monitor x = 1919 is inside and x = 1920 finds none. Where monitors overlap, the
        // earlier one wins.
        for (auto& m : monitors)
            if (p.x >= m.bounds.x && p.y >= m.bounds.y && p.x < m.bounds.x + m.bounds.width &&
                p.y < m.bounds.y + m.bounds.height)
                return m;
        return std::nullopt;
    }
    std::optional<platform::Monitor> primary_monitor() override {
        if (monitors.empty()) return std::nullopt;
        return monitors.front();
    }
    void add_window_event_handler(std::string_view l, platform::WindowEventHandler h) override {
        // An unknown label is added by operator[], so registering a handler also makes
        // window_exists() true for it.
        windows[std::string(l)].handlers.push_back(std::move(h));
    }
    Status emit_to_all(std::string_view event, std::string_view payload) override {
        std::lock_guard g(mutex);
        events.push_back({std::string(event), std::string(payload)});
        return {};
    }
    void run_on_main(std::function<void()> task) override {
        std::lock_guard g(mutex);
        posted.push_back(std::move(task));
    }
    // Timers are kept, not run: a test runs them when it means to.
    void run_after(std::chrono::milliseconds delay, std::function<void()> task) override {
        std::lock_guard g(mutex);
        timers.push_back({delay, std::move(task)});
    }
    // Only noted: the process goes on, and a later request replaces the code.
    void request_exit(int code) override { exit_code = code; }

    // Delivers an event to a window's handlers; answers whether one prevented the close.
    bool deliver(const std::string& label, platform::WindowEventKind kind) {
        // The handlers get this one event in the order they were added, so a later handler sees,
        // and can change, what an earlier one set.
        platform::WindowEvent e{kind};
        for (auto& h : windows[label].handlers) h(e);
        return e.prevent_close;
    }

    // Runs what was posted to the main thread, including what that posts.
    void drain_main() {
        // Each pass swaps the whole queue out and runs it unlocked. Tasks that post more fill
        // `posted` again, and the loop ends when a pass finds it empty; a task that always reposts
        // itself would keep it going forever.
        for (;;) {
            std::vector<std::function<void()>> batch;
            {
                std::lock_guard g(mutex);
                batch.swap(posted);
            }
            if (batch.empty()) return;
            for (auto& t : batch) t();
        }
    }

    // Runs the timers set so far, and what they post, as if their time had come.
    void fire_timers() {
        std::vector<Timer> due;
        {
            std::lock_guard g(mutex);
            // Swapped out first, so a timer set by one of these tasks waits for the next call.
            // `delay` isn't consulted: the tasks run in the order they were set, not by due time.
            due.swap(timers);
        }
        for (auto& t : due) t.task();
        drain_main();
    }

    // Runs the waits for a painted frame, as if every window had drawn (or had run out of time).
    void paint_windows(bool painted = true) {
        std::vector<std::function<void(bool)>> due;
        {
            std::lock_guard g(mutex);
            // A wait registered while these run lands in the emptied list, if `paints_held` is
            // still set, and stays there until the next call.
            due.swap(paint_waits);
        }
        for (auto& wait : due) wait(painted);
        drain_main();
    }

    // A copy, so a test can go through the log while other threads add to it.
    std::vector<std::string> calls_snapshot() {
        std::lock_guard g(mutex);
        return calls;
    }

    // Keeps the order of emission and repeated names; the payloads are in `events`.
    std::vector<std::string> event_names() {
        std::lock_guard g(mutex);
        std::vector<std::string> names;
        for (auto& e : events) names.push_back(e.name);
        return names;
    }

    std::map<std::string, Window> windows;
    // The first is the primary monitor.
    std::vector<platform::Monitor> monitors = {{{0, 0, 1920, 1080}, {0, 0, 1920, 1040}, 1.0}};
    bool compositor = true;
    bool paints_held = false;
    std::vector<std::string> calls;  // "show:dashboard", …
    std::vector<RecordedEvent> events;
    std::vector<std::function<void()>> posted;
    struct Timer {
        std::chrono::milliseconds delay;
        std::function<void()> task;
    };
    std::vector<Timer> timers;
    std::vector<std::function<void(bool)>> paint_waits;
    std::optional<int> exit_code;
    std::mutex mutex;

private:
    // The common path of the window operations: log the call, look the label up, apply `f` to the
    // window. Logging comes first, so a call on an unknown label is recorded as well before it
    // gets its error. `f` runs with the mutex held and must not call a shell method that locks it.
    template <class F>
    Status op(std::string_view label, const char* name, F f) {
        std::lock_guard g(mutex);
        calls.push_back(std::string(name) + ":" + std::string(label));
        auto it = windows.find(std::string(label));
        if (it == windows.end()) return error("no window " + std::string(label));
        f(it->second);
        return {};
    }
};

// Starts disabled; enable() and disable() set the flag that is_enabled() answers, and queries are
// logged along with changes. There is no mutex, so calls must not overlap between threads.
class RecordingLoginSwitch : public platform::LoginSwitch {
public:
    Result<bool> is_enabled() override {
        calls.push_back("is_enabled");
        return enabled;
    }
    Status enable() override {
        calls.push_back("enable");
        enabled = true;
        return {};
    }
    Status disable() override {
        calls.push_back("disable");
        enabled = false;
        return {};
    }
    bool enabled = false;
    std::vector<std::string> calls;
};

}  // namespace corvalind::testing
