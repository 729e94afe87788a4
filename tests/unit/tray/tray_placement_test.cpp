/*
 * Pins down where the tray menu window goes for a click, as a pure calculation from click, window
 * size and work area. The window is centred on the click and ends 8 pixels above it, then is kept
 * 6 pixels inside the area. If there is no room above, it goes 8 pixels below the click instead.
 */
#include "lib/tray/tray_placement.hpp"

#include <gtest/gtest.h>

namespace corvalind {
namespace {

using platform::Point;
using WorkArea = platform::Rect;

TEST(TrayPlacement, KeepsTheMenuInsideTheWorkArea) {
    struct Case {
        const char* name;
        double x, y;
        platform::Size window;
        std::optional<WorkArea> area;
        Point expected;
    };
    const platform::Size menu{264, 342};
    const WorkArea bottom_bar{0, 0, 1920, 1032};
    const WorkArea top_bar{0, 48, 1920, 1032};
    // With the bar at the top, 24 - 350 falls above the area, so y becomes 24 + 8 = 32 and is not
    // pushed down to the area's edge. In the half pixel case, 600.5 - 108 = 492.5 gives 493. When
    // the window does not fit, the left limit beats the right one and the bottom limit beats the
    // top.
    const Case cases[] = {
        {"taskbar at the bottom, click near the right", 1800, 1056, menu, bottom_bar, {1650, 684}},
        {"taskbar at the bottom, click near the left", 100, 1056, menu, bottom_bar, {6, 684}},
        {"taskbar at the top: below the click", 1800, 24, menu, top_bar, {1650, 32}},
        {"taskbar on the left, click mid-height", 20, 500, menu, WorkArea{48, 0, 1872, 1080}, {54, 150}},
        {"taskbar on the right, click mid-height", 1900, 500, menu, WorkArea{0, 0, 1872, 1080}, {1602, 150}},
        {"room above the click, inside the area", 960, 600, menu, bottom_bar, {828, 250}},
        {"second monitor to the right", 3000, 1070, menu, WorkArea{1920, 0, 1920, 1040}, {2868, 692}},
        {"monitor left of the primary", -500, 1070, menu, WorkArea{-1920, 0, 1920, 1040}, {-632, 692}},
        {"no work area: unclamped", 100, 1056, menu, std::nullopt, {-32, 706}},
        {"no size known", 1800, 1056, {0, 0}, bottom_bar, {1800, 1026}},
        {"half pixels round away from zero", 100.5, 600.5, {101, 100}, bottom_bar, {50, 493}},
        {"narrower than the window: the left edge wins", 150, 700, menu, WorkArea{10, 0, 200, 1000}, {16, 350}},
        {"lower than the window: the bottom rule wins", 150, 5, menu, WorkArea{0, 0, 1000, 300}, {18, -48}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(place_tray_window(c.x, c.y, c.window, c.area), c.expected);
    }
}

TEST(TrayPlacement, SaturatesAtThe32BitRange) {
    // Converting a double that does not fit an int is undefined in C++, so the result has to be
    // limited before the conversion.
    const Point far = place_tray_window(1e12, -1e12, {0, 0}, std::nullopt);
    EXPECT_EQ(far.x, 2147483647);
    EXPECT_EQ(far.y, -2147483648);
}

}  // namespace
}  // namespace corvalind
