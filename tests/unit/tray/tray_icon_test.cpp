#include "lib/tray/tray_icon.hpp"

#include <gtest/gtest.h>

#include "lib/tray/deck_picture.hpp"
#include "support/recording_shell.hpp"
#include "support/recording_tray.hpp"
#include "support/temp_dir.hpp"

namespace corvalind {
namespace {

using platform::ButtonState;
using platform::MouseButton;
using platform::TrayEvent;
using platform::TrayEventKind;

// The application handle keeps plain pointers to the shell and tray of the same fixture, so a
// fixture is used where it was built and not copied. Members are destroyed in reverse order, so
// app goes before the two objects it points to.
struct TrayFixture {
    testing::TempDataDir data;
    testing::RecordingShell shell;
    testing::RecordingTrayHost tray;
    AppHandle app;

    TrayFixture() {
        app.platform.shell = &shell;
        app.platform.tray = &tray;
        app.state = make_shared_state(true);
        app.context = std::make_shared<AppContext>();
    }
};

TEST(TrayIcon, BuildsWithTheBuiltInPictureAndStoresTheHandle) {
    TrayFixture f;
    ASSERT_TRUE(build_tray_icon(f.app).ok());
    EXPECT_EQ(f.tray.created_tooltip, "Corvalind");
    ASSERT_TRUE(f.tray.created_with);
    // Four bytes are one RGBA pixel, enough to tell the built-in picture from the fallback of
    // nines below.
    EXPECT_EQ(f.tray.created_with->rgba, (std::vector<std::uint8_t>{1, 2, 3, 4}));
    // Comparing addresses shows that the state holds the very icon the host made, not another one.
    EXPECT_EQ(f.app.state->lock()->tray_icon.get(), f.tray.icon.get());

    // Without a decodable built-in picture the default window icon stands in.
    TrayFixture g;
    // With the host's picture gone, the only source left is the window icon in the context.
    g.tray.builtin.reset();
    auto context = std::make_shared<AppContext>();
    context->default_window_icon = RgbaImage{{9, 9, 9, 9}, 1, 1};
    g.app.context = context;
    ASSERT_TRUE(build_tray_icon(g.app).ok());
    EXPECT_EQ(g.tray.created_with->rgba, (std::vector<std::uint8_t>{9, 9, 9, 9}));

    TrayFixture h;
    // A host that cannot create the icon must come back as a failed status.
    h.tray.fail_create = true;
    EXPECT_FALSE(build_tray_icon(h.app).ok());
}

TEST(TrayIcon, OnlyReleasesOfLeftAndRightAct) {
    // Each entry misses the condition in one way: a press instead of a release, the middle button,
    // or another kind of event. Acting on the press as well would run every click twice.
    const TrayEvent ignored[] = {
        {TrayEventKind::Click, MouseButton::Left, ButtonState::Down, 10, 10},
        {TrayEventKind::Click, MouseButton::Right, ButtonState::Down, 10, 10},
        {TrayEventKind::Click, MouseButton::Middle, ButtonState::Up, 10, 10},
        {TrayEventKind::DoubleClick, MouseButton::Left, ButtonState::Up, 10, 10},
        {TrayEventKind::PointerMoved, MouseButton::Left, ButtonState::Up, 10, 10},
        {TrayEventKind::PointerEntered, MouseButton::Right, ButtonState::Up, 10, 10},
    };
    for (const auto& event : ignored) {
        // A new fixture for each event keeps one event's recordings from being blamed on the next.
        TrayFixture f;
        handle_tray_icon_event(f.app, event);
        EXPECT_TRUE(f.shell.calls.empty());
        EXPECT_TRUE(f.shell.events.empty());
    }
}

TEST(TrayIcon, LeftClickShowsTheDashboard) {
    TrayFixture f;
    handle_tray_icon_event(f.app, {TrayEventKind::Click, MouseButton::Left, ButtonState::Up, 1900, 1060});
    // The order counts: the window is shown and restored before it is given the focus.
    EXPECT_EQ(f.shell.calls, (std::vector<std::string>{"show:dashboard", "unminimize:dashboard", "focus:dashboard"}));
    EXPECT_EQ(f.shell.event_names(), std::vector<std::string>{"cv:state"});
}

TEST(TrayIcon, RightClickSendsTheMenuEventThenPlacesTheWindow) {
    TrayFixture f;
    f.shell.monitors = {{{0, 0, 1920, 1080}, {0, 0, 1920, 1032}, 1.0}};
    handle_tray_icon_event(f.app, {TrayEventKind::Click, MouseButton::Right, ButtonState::Up, 1800, 1056});
    EXPECT_EQ(f.shell.event_names(), std::vector<std::string>{"cv:tray-menu"});
    // The menu event carries no data, which is the JSON text null.
    EXPECT_EQ(f.shell.events[0].payload, "null");
    // Position comes before show, so the window does not flash up at its former place.
    EXPECT_EQ(f.shell.calls, (std::vector<std::string>{"position:tray", "show:tray", "focus:tray"}));
    // Centred on the click, a 264 wide window would start at 1800 - 132 = 1668, but the right edge
    // allows 1920 - 264 - 6 = 1650. Above the click it would start at 1056 - 342 - 8 = 706, but
    // the bottom allows 1032 - 342 - 6 = 684.
    EXPECT_EQ(f.shell.windows["tray"].position, (platform::Point{1650, 684}));
}

TEST(TrayIcon, RightClickUsesTheClickedMonitorThenThePrimaryThenNone) {
    using platform::Monitor;
    // The work areas end at different heights, 1032 and 1040, so the resulting y tells which
    // monitor was used: 684 for the primary, 692 for the right one.
    const Monitor primary{{0, 0, 1920, 1080}, {0, 0, 1920, 1032}, 1.0};
    const Monitor right{{1920, 0, 1920, 1080}, {1920, 0, 1920, 1040}, 1.0};
    struct Case {
        const char* name;
        std::vector<Monitor> monitors;
        double x, y;
        std::optional<platform::Size> size;
        platform::Point expected;
    };
    // In the second case y = 1100 lies below both monitors. In the last one the size counts as
    // zero, so the window starts at the click itself, 8 pixels higher.
    const Case cases[] = {
        {"the monitor under the click", {primary, right}, 3000, 1070, platform::Size{264, 342}, {2868, 692}},
        {"no monitor at the point: the primary", {primary, right}, 1800, 1100, platform::Size{264, 342}, {1650, 684}},
        {"no monitor at all: unclamped", {}, 1800, 1056, platform::Size{264, 342}, {1668, 706}},
        {"no size either", {}, 1800, 1056, std::nullopt, {1800, 1048}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TrayFixture f;
        f.shell.monitors = c.monitors;
        f.tray.window_size = c.size;
        handle_tray_icon_event(f.app, {TrayEventKind::Click, MouseButton::Right, ButtonState::Up, c.x, c.y});
        EXPECT_EQ(f.shell.windows["tray"].position, c.expected);
    }
}

TEST(TrayIcon, RightClickWithoutTrayWindowDoesNothing) {
    TrayFixture f;
    // The menu event is held back too, since without the window there is nobody to show the menu.
    f.shell.windows.erase("tray");
    handle_tray_icon_event(f.app, {TrayEventKind::Click, MouseButton::Right, ButtonState::Up, 1800, 1056});
    EXPECT_TRUE(f.shell.events.empty());
    EXPECT_TRUE(f.shell.calls.empty());
}

TEST(TrayIcon, HandlerGivenToTheHostReachesTheApplication) {
    TrayFixture f;
    ASSERT_TRUE(build_tray_icon(f.app).ok());
    // The event goes in through the stored handler, with no application passed along, so this
    // fails if the handler was not tied to f.app.
    f.tray.handler({TrayEventKind::Click, MouseButton::Left, ButtonState::Up, 0, 0});
    EXPECT_TRUE(f.shell.windows["dashboard"].visible);
}

// Pixels lie row after row with four bytes each: row 12, column 15 of a 32 wide picture starts at
// byte (12 * 32 + 15) * 4 = 1596. Nothing is range checked, so callers stay inside the picture.
std::array<std::uint8_t, 4> pixel(const platform::TrayPicture& p, int row, int column) {
    const std::uint8_t* px = &p.rgba[(std::size_t(row) * p.width + std::size_t(column)) * 4];
    return {px[0], px[1], px[2], px[3]};
}

TEST(DeckPicture, FanOfThreeCardsWithHub) {
    const platform::TrayPicture p = draw_deck_picture();
    // The size is asserted first because the pixel reads below rely on it.
    ASSERT_EQ(p.width, 32u);
    ASSERT_EQ(p.height, 32u);
    ASSERT_EQ(p.rgba.size(), 32u * 32 * 4);
    using Px = std::array<std::uint8_t, 4>;
    for (auto [row, column] : {std::pair{0, 0}, {0, 31}, {31, 0}, {31, 31}})
        EXPECT_EQ(pixel(p, row, column), (Px{0, 0, 0, 0}));
    // One step of tolerance in each colour leaves room for rounding, while the alpha must be fully
    // opaque.
    const Px yellow = pixel(p, 12, 15);
    EXPECT_NEAR(yellow[0], 255, 1);
    EXPECT_NEAR(yellow[1], 194, 1);
    EXPECT_NEAR(yellow[2], 26, 1);
    EXPECT_EQ(yellow[3], 255);
    // The hub sits on the corner shared by columns 15, 16 and rows 24, 25:
    // four opaque, nearly alike, neutral pixels (white dot in a dark ring).
    const Px hub = pixel(p, 24, 15);
    for (auto [row, column] : {std::pair{24, 15}, {24, 16}, {25, 15}, {25, 16}}) {
        const Px px = pixel(p, row, column);
        EXPECT_EQ(px[3], 255);
        for (int ch = 0; ch < 3; ++ch) EXPECT_NEAR(px[std::size_t(ch)], hub[std::size_t(ch)], 8);
        // Red and blue close together mean a grey tone without a tint.
        EXPECT_NEAR(px[0], px[2], 12);
    }
    // Blue leans right, pink left.
    const Px right = pixel(p, 10, 24);
    // Columns 24 and 7 mirror each other, as 31 - 24 = 7, so both cards are probed at the same
    // spot.
    const Px left = pixel(p, 10, 7);
    EXPECT_GT(right[2], 200);
    EXPECT_LT(right[0], 100);
    EXPECT_GT(left[0], 200);
    EXPECT_LT(left[1], 120);
}

}  // namespace
}  // namespace corvalind
