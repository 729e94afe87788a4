#include "lib/wheel/wheel_show_close.hpp"

#include <gtest/gtest.h>

#include <chrono>

#include "support/test_app.hpp"

namespace corvalind {
namespace {

using testing::TestApp;
using namespace std::chrono_literals;

bool contains(const std::vector<std::string>& v, const std::string& x) {
    return std::find(v.begin(), v.end(), x) != v.end();
}

TEST(WheelShow, ANewWheelIsPlacedUnderTheCursorWhenThePageIsReady) {
    TestApp t;
    t.app.state->lock()->ready = true;
    wheel_shown_flag().store(false);
    handle_trigger_on_main_thread(t.app, {800, 600, WheelMode::Formats});
    {
        auto s = t.app.state->lock();
        EXPECT_EQ(s->generation, 1u);
        EXPECT_TRUE(s->pending);
        EXPECT_EQ(s->wheel_pos, (ScreenPoint{590, 338}));
    }
    EXPECT_EQ(t.shell.windows["wheel"].position, (platform::Point{590, 338}));
    EXPECT_FALSE(t.shell.windows["wheel"].shape.round_rects.empty());
    auto calls = t.shell.calls_snapshot();
    EXPECT_TRUE(contains(calls, "capture"));
    EXPECT_EQ(calls.back(), "nudge");
    EXPECT_TRUE(wheel_shown_flag().load());
    // Nothing of it shows until its page has drawn this opening.
    EXPECT_TRUE(t.shell.windows["wheel"].concealed);

    // A second modifier before the drag enters changes the mode only.
    handle_trigger_on_main_thread(t.app, {10, 10, WheelMode::Tools});
    auto s = t.app.state->lock();
    EXPECT_EQ(s->generation, 1u);
    EXPECT_EQ(s->mode, WheelMode::Tools);
    EXPECT_EQ(s->wheel_pos, (ScreenPoint{590, 338}));
}

TEST(WheelShow, APageNotReadyIsReloadedAndTheWheelShownWhenReadyOrAnyway) {
    TestApp t;
    handle_trigger_on_main_thread(t.app, {800, 600, WheelMode::Actions});
    EXPECT_TRUE(contains(t.shell.calls_snapshot(), "reload:wheel"));
    t.shell.fire_timers();  // the first poll: not ready yet, so it polls again
    EXPECT_NE(t.shell.windows["wheel"].position, (platform::Point{590, 338}));
    t.app.state->lock()->ready = true;  // reported during the wait
    t.shell.fire_timers();
    EXPECT_EQ(t.shell.windows["wheel"].position, (platform::Point{590, 338}));
    // The drag source is told of the window once it is there, not before:
    // else the drag never enters a wheel that came late.
    EXPECT_EQ(t.shell.calls_snapshot().back(), "nudge");

    // A page that never reports is shown anyway after the last poll.
    TestApp late;
    handle_trigger_on_main_thread(late.app, {800, 600, WheelMode::Actions});
    for (int i = 0; i < k_ready_polls; ++i) late.shell.fire_timers();
    EXPECT_EQ(late.shell.windows["wheel"].position, (platform::Point{590, 338}));
}

TEST(WheelClose, ParksAfterTheCloseAndOnlyForTheCurrentGeneration) {
    TestApp t;
    t.shell.paints_held = true;
    t.app.state->lock()->ready = true;
    handle_trigger_on_main_thread(t.app, {800, 600, WheelMode::Formats});
    schedule_wheel_close(t.app, 0);
    t.shell.fire_timers();
    auto names = t.shell.event_names();
    EXPECT_EQ(std::count(names.begin(), names.end(), "cv:wheel-close"), 1);
    EXPECT_FALSE(wheel_shown_flag().load());
    ASSERT_EQ(t.shell.timers.size(), 2u);
    EXPECT_EQ(t.shell.timers[0].delay, std::chrono::milliseconds(k_park_after_close_ms));
    // Not before the page has drawn itself cleared: the window would keep this opening's picture.
    t.shell.timers[0].task();
    EXPECT_EQ(t.shell.windows["wheel"].position, (platform::Point{590, 338}));
    t.shell.paint_windows();
    EXPECT_EQ(t.shell.windows["wheel"].position, (platform::Point{-32000, -32000}));
    t.shell.timers.clear();

    // A page that draws nothing for long holds the park back only until the longest wait.
    handle_trigger_on_main_thread(t.app, {800, 600, WheelMode::Formats});
    t.shell.timers.clear();  // the timeout of a wheel the drag never entered
    schedule_wheel_close(t.app, 0);
    t.shell.fire_timers();
    ASSERT_EQ(t.shell.timers.size(), 2u);
    EXPECT_EQ(t.shell.timers[1].delay, std::chrono::milliseconds(k_park_wait_max_ms));
    t.shell.timers[0].task();
    EXPECT_EQ(t.shell.windows["wheel"].position, (platform::Point{590, 338}));
    t.shell.timers[1].task();
    EXPECT_EQ(t.shell.windows["wheel"].position, (platform::Point{-32000, -32000}));
    t.shell.paint_windows();  // the frame that comes late changes nothing
    t.shell.timers.clear();

    // A new wheel during the pause before the park is not parked by the old close.
    handle_trigger_on_main_thread(t.app, {800, 600, WheelMode::Formats});
    schedule_wheel_close(t.app, 0);
    t.shell.fire_timers();
    handle_trigger_on_main_thread(t.app, {900, 600, WheelMode::Formats});
    t.shell.fire_timers();
    t.shell.paint_windows();
    EXPECT_EQ(t.shell.windows["wheel"].position, (platform::Point{690, 338}));
}

TEST(WheelClose, WithoutACompositorTheWheelLeavesTheScreenBeforeItsPageCloses) {
    TestApp t;
    t.shell.compositor = false;
    t.app.state->lock()->ready = true;
    handle_trigger_on_main_thread(t.app, {800, 600, WheelMode::Formats});
    schedule_wheel_close(t.app, 0);
    t.shell.fire_timers();
    // Parked at once: a page fading its cards out shows them black there.
    EXPECT_EQ(t.shell.windows["wheel"].position, (platform::Point{-32000, -32000}));
    auto names = t.shell.event_names();
    EXPECT_EQ(std::count(names.begin(), names.end(), "cv:wheel-close"), 1);
    EXPECT_TRUE(t.shell.timers.empty());
}

TEST(WheelClose, AWheelTheDragNeverEntersClosesOnItsTimeout) {
    TestApp t;
    t.app.state->lock()->ready = true;
    handle_trigger_on_main_thread(t.app, {800, 600, WheelMode::Formats});
    ASSERT_EQ(t.shell.timers.size(), 1u);
    EXPECT_EQ(t.shell.timers[0].delay, std::chrono::milliseconds(k_unentered_timeout_ms));
    t.shell.fire_timers();  // the timeout, which closes the wheel
    t.shell.fire_timers();  // the close
    auto names = t.shell.event_names();
    EXPECT_EQ(std::count(names.begin(), names.end(), "cv:wheel-close"), 1);
}

TEST(WheelPageReports, LegendRectMustBePlausible) {
    TestApp t;
    struct Case {
        double x, y, w, h;
        bool stored;
    };
    for (Case c : {Case{1, 2, 420, 120, true}, Case{1, 2, 0, 10, false}, Case{1, 2, 10, 121, false},
                   Case{1, 2, 421, 10, false}, Case{std::nan(""), 2, 10, 10, false}, Case{1, 2, INFINITY, 10, false},
                   Case{1e300, 2, 10, 10, false}, Case{1, -1e300, 10, 10, false}, Case{-1, 2, 10, 10, false},
                   Case{1, 471, 10, 10, false}, Case{420, 470, 10, 10, true}}) {
        t.app.state->lock()->legend_rect = LegendRect{};
        store_wheel_legend_rect(t.app, c.x, c.y, c.w, c.h);
        EXPECT_EQ(t.app.state->lock()->legend_rect.w, c.stored ? c.w : 236) << c.w << "x" << c.h;
    }
    mark_wheel_page_ready(t.app);
    EXPECT_TRUE(t.app.state->lock()->ready);
}

}  // namespace
}  // namespace corvalind
