/*
 * Follows a toast from its pure parts to the window: placement, JSON payload, percentage and shape
 * are checked as plain functions, the rest through a recording shell. Showing a toast advances a
 * generation counter at once and queues the window work, so tests drain the main thread before
 * they look at events, calls or the window. A hide carries the generation it was meant for and
 * does nothing once a newer toast has come. The counter is not part of the fixture, so tests
 * compare it with an earlier reading and not with fixed numbers.
 */
#include "lib/toast/toast.hpp"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <limits>

#include "support/recording_shell.hpp"

namespace corvalind {
namespace {

using platform::Monitor;
using platform::Point;

TEST(ToastPlacement, CentresAboveTheBottomOfTheWorkArea) {
    struct Case {
        platform::Rect work_area;
        double scale;
        Point expected;
    };
    // The results fit a toast 480 wide whose top edge is 144 above the bottom, both times the
    // scale. At 1.5 that is 720 and 216: x is (1920 - 720) / 2 = 600 and y is 1040 - 216 = 824. On
    // the second monitor at 1.25, x is 1920 + (2560 - 600) / 2 = 2900 and y is 1392 - 180 = 1212.
    const Case cases[] = {
        {{0, 0, 1920, 1040}, 1.5, {600, 824}},       {{1920, 0, 2560, 1392}, 1.25, {2900, 1212}},
        {{-1920, 0, 1920, 1050}, 1.0, {-1200, 906}}, {{0, 0, 1365, 1040}, 1.0, {442, 896}},  // 885 / 2 truncated
        {{100, 0, 400, 1040}, 1.0, {100, 896}},  // narrower than the toast: left edge
        {{0, 50, 1920, 100}, 1.0, {720, 50}},  // only 100 high: top edge
        {{-500, 0, 479, 1040}, 1.0, {-500, 896}},  // negative width left: truncation toward zero
        {{0, 0, 1920, 1080}, 2.0, {480, 792}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.work_area.x) + "," + std::to_string(c.work_area.width));
        EXPECT_EQ(toast_position(Monitor{c.work_area, c.work_area, c.scale}), c.expected);
    }
}

TEST(ToastPayload, KeysInOrderWithNullsForAbsentValues) {
    EXPECT_EQ(serialize_toast_payload({std::nullopt, "Converting a.png to WEBP", 37, true}),
              R"({"id":null,"msg":"Converting a.png to WEBP","pct":37,"work":true})");
    // An id of 0 is a real id and must not turn into null.
    EXPECT_EQ(serialize_toast_payload({0, "Saved a.webp", std::nullopt, false}),
              R"({"id":0,"msg":"Saved a.webp","pct":null,"work":false})");
    // A byte that is not valid UTF-8 becomes U+FFFD, so a file name with odd bytes still gives a
    // payload instead of a failure.
    EXPECT_EQ(serialize_toast_payload({std::nullopt, "bad \xff name", std::nullopt, false}),
              "{\"id\":null,\"msg\":\"bad \xEF\xBF\xBD name\",\"pct\":null,\"work\":false}");
}

TEST(ToastProgress, PercentagesTruncateAndSaturate) {
    struct Case {
        float fraction;
        std::uint32_t percent;
    };
    // The fraction times 100 is cut, not rounded, and then held within the range of 32 unsigned
    // bits; NaN counts as 0. The last case needs the product in float: 0.01f lies just below 0.01
    // and its float product rounds to 1, where a double product would stay below 1 and be cut to
    // 0.
    const Case cases[] = {{0.505f, 50},
                          {0.999f, 99},
                          {1.0f, 100},
                          {-0.2f, 0},
                          {0.0f, 0},
                          {std::numeric_limits<float>::quiet_NaN(), 0},
                          {std::numeric_limits<float>::infinity(), 4294967295u},
                          {1e9f, 4294967295u},
                          {0.0099f, 0},
                          {0.01f, 1}};
    for (const Case& c : cases) EXPECT_EQ(progress_percent(c.fraction), c.percent) << c.fraction;
}

struct ToastFixture : ::testing::Test {
    // Declared before the app, which holds a plain pointer to it, so that it is destroyed after
    // the app.
    testing::RecordingShell shell;
    AppHandle app;
    ToastFixture() {
        shell.paints_held = true;
        app.platform.shell = &shell;
        app.state = make_shared_state(true);
    }
    // Payloads in the order they were sent, with other events left out.
    std::vector<std::string> toast_payloads() {
        std::vector<std::string> out;
        for (auto& e : shell.events)
            if (e.name == "cv:toast") out.push_back(e.payload);
        return out;
    }
};

TEST_F(ToastFixture, ProgressThenResultOnThePrimaryMonitorInOrder) {
    // Each entry is the full area, the work area without the taskbar strip, and the scale. The
    // expected positions below come from the work area: on the first monitor (1920 - 480) / 2 =
    // 720 and 1040 - 144 = 896.
    shell.monitors = {{{0, 0, 1920, 1080}, {0, 0, 1920, 1040}, 1.0},
                      {{1920, 0, 2560, 1440}, {1920, 0, 2560, 1392}, 1.25}};
    auto progress = toast_progress_callback(app, "Trim clip.mp4");
    // The callback makes a toast of its own, without an id and marked as working; 0.5 becomes 50
    // percent.
    progress(0.5f);
    show_toast(app, {7, "Saved clip Trimmed.mp4", std::nullopt, false}, ToastHide::Stay);
    EXPECT_TRUE(toast_payloads().empty());  // the window work waits for the main thread
    shell.drain_main();
    EXPECT_EQ(toast_payloads(),
              (std::vector<std::string>{R"({"id":null,"msg":"Trim clip.mp4","pct":50,"work":true})",
                                        R"({"id":7,"msg":"Saved clip Trimmed.mp4","pct":null,"work":false})"}));
    EXPECT_TRUE(shell.windows["toast"].visible);
    EXPECT_EQ(shell.windows["toast"].position, (Point{720, 896}));

    // Once the wheel has been shown, toasts follow its monitor.
    app.state->lock()->wheel_pos = ScreenPoint{2500, 300};
    // The wheel's x of 2500 lies between 1920 and 4480, so the second monitor and its scale of
    // 1.25 decide the place.
    show_toast(app, {std::nullopt, "Converting a.png to WEBP", 0, true}, ToastHide::Stay);
    shell.drain_main();
    EXPECT_EQ(shell.windows["toast"].position, (Point{2900, 1212}));

    // A wheel position that no monitor contains falls back to the primary one.
    app.state->lock()->wheel_pos = ScreenPoint{-32000, -32000};
    show_toast(app, {std::nullopt, "x", std::nullopt, true}, ToastHide::Stay);
    shell.drain_main();
    EXPECT_EQ(shell.windows["toast"].position, (Point{720, 896}));
}

// A change between card and pill conceals the window and sends the new toast
// in the same turn: the window comes back once it has drawn it, with no wait
// for a frame in between.
TEST_F(ToastFixture, AChangeBetweenCardAndPillIsConcealedAndSentAtOnce) {
    // The last member tells the two looks apart: true is a job still running, drawn as a card, and
    // false is a result, drawn as a pill.
    const ToastPayload card{std::nullopt, "Converting a.png to AVIF", 12, true},
        later_card{std::nullopt, "Converting a.png to AVIF", 40, true}, pill{1, "Saved a.avif", std::nullopt, false},
        other_pill{2, "Saved b.avif", std::nullopt, false};
    struct Step {
        const char* what;
        std::vector<ToastPayload> toasts;  // shown before the main thread runs
        std::vector<std::string> calls;  // the toast window's calls in that turn
    };
    // The steps share one shell and build on each other, so their order matters. The queued step
    // starts with the card of the step before it on screen: the pill conceals, the card after it
    // conceals again, and the later card changes nothing in the look and goes straight to position
    // and show.
    const std::vector<Step> steps = {
        {"the first card", {card}, {"position:toast", "show:toast"}},
        {"the card goes on", {later_card}, {"position:toast", "show:toast"}},
        {"card to pill", {pill}, {"conceal:toast", "position:toast", "show:toast"}},
        {"pill to pill", {other_pill}, {"position:toast", "show:toast"}},
        {"pill to card: a new job", {card}, {"conceal:toast", "position:toast", "show:toast"}},
        {"queued: each change conceals",
         {pill, card, later_card},
         {"conceal:toast", "position:toast", "show:toast", "conceal:toast", "position:toast", "show:toast",
          "position:toast", "show:toast"}},
    };
    for (const Step& step : steps) {
        // The shell's records keep growing over the steps, so the sizes taken here mark where this
        // step's own calls and payloads begin.
        const std::size_t calls_before = shell.calls_snapshot().size(), sent_before = toast_payloads().size();
        for (const ToastPayload& toast : step.toasts) show_toast(app, toast, ToastHide::Stay);
        shell.drain_main();
        const auto calls = shell.calls_snapshot();
        EXPECT_EQ(std::vector<std::string>(calls.begin() + std::ptrdiff_t(calls_before), calls.end()), step.calls)
            << step.what;
        const auto sent = toast_payloads();
        // The number of payloads shows that no queued toast was dropped or merged, even though
        // several were waiting in the same turn.
        ASSERT_EQ(sent.size() - sent_before, step.toasts.size()) << step.what;
        EXPECT_EQ(sent.back(), serialize_toast_payload(step.toasts.back())) << step.what;
        EXPECT_TRUE(shell.paint_waits.empty()) << step.what;
    }

    // A hidden pill leaves nothing to change from: the next card is a first
    // showing, which the window conceals itself until drawn.
    show_toast(app, pill, ToastHide::AfterDelay);
    // The main thread has to run first, so that the pill is on screen and its hide timer is set
    // before timers fire.
    shell.drain_main();
    shell.fire_timers();
    EXPECT_FALSE(shell.windows["toast"].visible);
    const std::size_t calls_before = shell.calls_snapshot().size();
    show_toast(app, card, ToastHide::Stay);
    shell.drain_main();
    const auto calls = shell.calls_snapshot();
    EXPECT_EQ(std::vector<std::string>(calls.begin() + std::ptrdiff_t(calls_before), calls.end()),
              (std::vector<std::string>{"position:toast", "show:toast"}));
}

TEST_F(ToastFixture, WithoutMonitorsTheWindowStaysWhereItStood) {
    shell.monitors.clear();
    // A position that placement would not give by itself, so any move would show.
    shell.windows["toast"].position = {5, 6};
    show_toast(app, {std::nullopt, "Saved a.png", std::nullopt, false}, ToastHide::Stay);
    shell.drain_main();
    EXPECT_EQ(shell.windows["toast"].position, (Point{5, 6}));
    EXPECT_EQ(toast_payloads().size(), 1u);
    EXPECT_TRUE(shell.windows["toast"].visible);
}

TEST_F(ToastFixture, WithoutAToastWindowNothingHappensButTheCounterAdvances) {
    // This shell has a dashboard window but no toast window.
    testing::RecordingShell bare({"dashboard"});
    app.platform.shell = &bare;
    const auto before = current_toast_generation();
    show_toast(app, {std::nullopt, "Saved a.png", std::nullopt, false}, ToastHide::AfterDelay);
    // Checked before the main thread runs: the counter moves inside the call itself, not in the
    // queued work.
    EXPECT_EQ(current_toast_generation(), before + 1);
    bare.drain_main();
    EXPECT_TRUE(bare.events.empty());
    EXPECT_TRUE(bare.calls.empty());
}

TEST_F(ToastFixture, AResultToastHidesOnItsTimerUnlessANewerToastCame) {
    show_toast(app, {1, "Saved a.png", std::nullopt, false}, ToastHide::AfterDelay);
    shell.drain_main();
    ASSERT_EQ(shell.timers.size(), 1u);
    EXPECT_EQ(shell.timers[0].delay, std::chrono::milliseconds(k_toast_hide_delay));
    shell.fire_timers();
    EXPECT_FALSE(shell.windows["toast"].visible);

    show_toast(app, {2, "Saved b.png", std::nullopt, false}, ToastHide::AfterDelay);
    // The newer toast takes over the generation, so when the timer of the one before it fires, the
    // hide finds itself outdated and leaves the window alone.
    show_toast(app, {std::nullopt, "Converting c.png to JPG", 10, true}, ToastHide::Stay);
    shell.drain_main();
    shell.fire_timers();
    EXPECT_TRUE(shell.windows["toast"].visible);
}

TEST_F(ToastFixture, OnlyTheNewestToastsHideHides) {
    show_toast(app, {std::nullopt, "Saved a.png", std::nullopt, false}, ToastHide::Stay);
    // Read straight after the call, the counter is the generation of the toast just asked for,
    // even though the window has not shown it yet.
    const auto first = current_toast_generation();
    show_toast(app, {std::nullopt, "Converting b.png to JPG", 10, true}, ToastHide::Stay);
    const auto second = current_toast_generation();
    shell.drain_main();
    ASSERT_TRUE(shell.windows["toast"].visible);

    hide_toast_if_current(app, first);  // a newer toast came: nothing
    EXPECT_TRUE(shell.windows["toast"].visible);
    hide_toast_if_current(app, second);
    EXPECT_FALSE(shell.windows["toast"].visible);
}

TEST(ToastShape, FollowsTheCardThePageDrew) {
    struct Case {
        // Position, size and radius are in the page's units; the scale turns them into physical
        // pixels.
        const char* name;
        double scale, x, y, w, h, r;
        std::optional<std::array<int, 5>> rect;  // left, top, right, bottom, corner
    };
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // The corner is a diameter, twice the radius, but no more than the height: radius 16 gives 32,
    // while 999 is cut to the height of 42. At scale 2 the left edge is 100 * 2 = 200, the right
    // (100 + 280) * 2 = 760 and the corner 42 * 2 = 84. A card that reaches past the window, here
    // 300 + 280 = 580, gives no shape at all and is not clipped.
    const Case cases[] = {
        {"a pill: the corner is its height", 1, 100, 19, 280, 42, 999, std::array{100, 19, 380, 61, 42}},
        {"the progress card keeps its radius", 1, 29, 11, 422, 58, 16, std::array{29, 11, 451, 69, 32}},
        {"physical pixels", 2, 100, 19, 280, 42, 21, std::array{200, 38, 760, 122, 84}},
        {"beyond the window", 1, 300, 19, 280, 42, 21, std::nullopt},
        {"not a number", 1, nan, 19, 280, 42, 21, std::nullopt},
        {"empty", 1, 100, 19, 0, 42, 21, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto shape = toast_window_shape(c.scale, c.x, c.y, c.w, c.h, c.r);
        // Must stop the test on a mismatch, because the expected rectangle is dereferenced further
        // down.
        ASSERT_EQ(shape.has_value(), c.rect.has_value());
        if (!shape) continue;
        ASSERT_EQ(shape->round_rects.size(), 1u);
        const auto& r = shape->round_rects[0];
        EXPECT_EQ((std::array{r.left, r.top, r.right, r.bottom, r.corner}), *c.rect);
        EXPECT_TRUE(shape->ellipses.empty() && shape->polygons.empty());
    }
}

}  // namespace
}  // namespace corvalind
