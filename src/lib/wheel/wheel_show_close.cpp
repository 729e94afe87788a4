#include "lib/wheel/wheel_show_close.hpp"

#include <atomic>
#include <chrono>
#include <cmath>
#include <memory>

#include "lib/failure/log.hpp"
#include "lib/settings/settings.hpp"
#include "lib/wheel/backdrop.hpp"
#include "lib/wheel/wheel_geometry.hpp"
#include "lib/wheel/wheel_segments.hpp"

namespace corvalind {

namespace {

std::chrono::milliseconds ms(std::uint64_t count) { return std::chrono::milliseconds(count); }

bool close_still_wanted(const AppHandle& app, std::uint64_t generation) {
    auto s = app.state->lock();
    return s->generation == generation && !s->open && !s->pending;
}

}  // namespace

void handle_trigger_on_main_thread(const AppHandle& app, const TriggerEvent& event) {
    if (event.mode == WheelMode::CloseRequest) {
        schedule_wheel_close(app, k_close_after_release_ms);
        return;
    }
    {
        auto s = app.state->lock();
        if (s->open) {
            s->mode = event.mode;
            build_and_emit_wheel_segments(app, *s, "cv:wheel-segs");
            return;
        }
        if (s->pending) {
            s->mode = event.mode;
            return;
        }
        s->generation += 1;
        s->pending = true;
        s->entered_with_paths = false;
        s->mode = event.mode;
    }
    if (app.shell().window_exists(window_label::wheel)) {
        const bool ready = app.state->lock()->ready;
        if (ready) {
            show_wheel_at(app, event.x, event.y);
        } else {
            (void)app.shell().reload_page(window_label::wheel);
            wait_for_wheel_page(app, TriggerPoint{event.x, event.y}, k_ready_polls);
        }
    }
}

void schedule_wheel_close(const AppHandle& app, std::uint64_t delay_ms) {
    std::uint64_t ticket;
    {
        auto s = app.state->lock();
        s->open = false;
        s->pending = false;
        ticket = ++s->generation;
    }
    app.shell().run_after(ms(delay_ms), [app, ticket] { close_wheel_if_current(app, ticket); });
}

void close_wheel_if_current(const AppHandle& app, std::uint64_t generation) {
    if (!close_still_wanted(app, generation)) return;
    wheel_shown_flag().store(false);
    if (!app.shell().window_exists(window_label::wheel)) return;
    // Without a compositor the close's fade shows the wheel going black
    // through its shape: it leaves the screen first, and its page closes
    // off it.
    if (!app.shell().composited()) {
        park_wheel_window_offscreen(app);
        (void)app.shell().emit_to_all("cv:wheel-close", "null");
        return;
    }
    (void)app.shell().emit_to_all("cv:wheel-close", "null");
    // Parked after the pause and once the window has drawn its page cleared,
    // whichever comes last. Parked (and concealed) before that frame, the
    // window kept this opening's cards in its picture; a close by release
    // or Escape, which tells the page only once, ran into that on a busy
    // machine, and the cards showed behind a later opening. A page that
    // draws nothing for long (one still loading) does not keep the window,
    // transparent but taking the pointer, where it was.
    struct ParkGate {
        std::atomic<int> left{2};
        std::atomic<bool> frame_done{false};
    };
    auto gate = std::make_shared<ParkGate>();
    auto one_done = [app, generation, gate] {
        if (gate->left.fetch_sub(1) == 1 && close_still_wanted(app, generation)) park_wheel_window_offscreen(app);
    };
    auto frame_done = [gate, one_done] {
        if (!gate->frame_done.exchange(true)) one_done();
    };
    app.shell().when_painted(window_label::wheel, [frame_done](bool) { frame_done(); });
    app.shell().run_after(ms(k_park_after_close_ms), one_done);
    app.shell().run_after(ms(k_park_wait_max_ms), frame_done);
}

void park_wheel_window_offscreen(const AppHandle& app) {
    // Concealed first: a compositor keeps the parked window's last picture.
    (void)app.shell().conceal(window_label::wheel);
    (void)app.shell().set_position(window_label::wheel, {k_parked_position, k_parked_position});
}

void reveal_opened_wheel(const AppHandle& app) { (void)app.shell().reveal_when_painted(window_label::wheel); }

void announce_wheel_on_screen(const AppHandle& app) { (void)app.shell().emit_to_all("cv:wheel-shown", "null"); }

void close_unentered_wheel(const AppHandle& app, std::uint64_t generation) {
    bool unentered;
    {
        auto s = app.state->lock();
        unentered = s->pending && s->generation == generation;
    }
    if (unentered) schedule_wheel_close(app, 0);
}

void wait_for_wheel_page(const AppHandle& app, TriggerPoint point, int polls_left) {
    app.shell().run_after(ms(k_ready_poll_ms), [app, point, polls_left] {
        bool pending, ready;
        {
            auto s = app.state->lock();
            pending = s->pending;
            ready = s->ready;
        }
        if (!pending) return;
        if (!ready && polls_left > 1) return wait_for_wheel_page(app, point, polls_left - 1);
        if (!ready) append_log_line("wheel page failed to load \xE2\x80\x94 showing anyway");
        show_wheel_at(app, point.x, point.y);
    });
}

void show_wheel_at(const AppHandle& app, int x, int y) {
    platform::Shell& shell = app.shell();
    if (!shell.window_exists(window_label::wheel)) return;

    double scale = 1.0;
    std::optional<platform::Rect> work_area;
    if (auto monitor = shell.monitor_at({x, y})) {
        scale = monitor->scale;
        work_area = monitor->work_area;
    } else {
        scale = shell.scale_factor(window_label::wheel).value_or(1.0);
    }
    const platform::Point origin = wheel_origin(x, y, scale, work_area);
    // It takes the drag at once, but shows nothing until its page has drawn
    // this opening (reveal_opened_wheel, at the drag's entry): what it drew
    // last is the previous opening, or nothing at all.
    (void)shell.conceal(window_label::wheel);
    (void)shell.set_size(window_label::wheel, {double(k_wheel_width), double(k_wheel_height)});

    LegendRect legend;
    std::size_t segments;
    {
        auto s = app.state->lock();
        legend = s->legend_rect;
        segments = s->segs.size();
    }
    const bool deck = setting_theme() == "deck";
    (void)shell.set_window_shape(window_label::wheel, wheel_window_shape(scale, legend, deck, segments));

    // Photographed before the window arrives, so it shows what lies behind.
    const int width = scaled_pixels(k_wheel_width, scale), height = scaled_pixels(k_wheel_height, scale);
    if (width >= 1 && width <= 8000 && height >= 1 && height <= 8000) {
        if (auto capture = shell.capture_screen({origin.x, origin.y, width, height}); capture.ok())
            start_wheel_backdrop(app, std::move(capture).value());
    }

    (void)shell.set_position(window_label::wheel, origin);
    (void)shell.set_always_on_top(window_label::wheel, true);

    std::uint64_t generation;
    {
        auto s = app.state->lock();
        s->wheel_pos = ScreenPoint{origin.x, origin.y};
    }
    wheel_shown_flag().store(true);
    generation = app.state->lock()->generation;
    app.shell().run_after(ms(k_unentered_timeout_ms), [app, generation] { close_unentered_wheel(app, generation); });
    // The drag source notices the window that came under the pointer only
    // at the next motion: nudged once it is there, also when it came late,
    // after its page loaded.
    shell.nudge_pointer();
}

void mark_wheel_page_ready(const AppHandle& app) { app.state->lock()->ready = true; }

void store_wheel_legend_rect(const AppHandle& app, double x, double y, double w, double h) {
    // The legend lies inside the wheel window; anything else would overflow the window shape's pixel sums.
    const bool plausible = std::isfinite(x) && std::isfinite(y) && std::isfinite(w) && std::isfinite(h) && w > 0 &&
                           w <= 420 && h > 0 && h <= 120 && x >= 0 && x <= k_wheel_width && y >= 0 &&
                           y <= k_wheel_height;
    if (!plausible) return;
    auto s = app.state->lock();
    const bool moved = s->legend_rect.x != x || s->legend_rect.y != y || s->legend_rect.w != w || s->legend_rect.h != h;
    s->legend_rect = {x, y, w, h};
    // The pill of this opening, not the last one's, is in the window's shape
    // (a report may come before the opening is marked open).
    if (moved) update_wheel_window_shape(app, *s);
}

}  // namespace corvalind
