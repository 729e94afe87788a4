#include "lib/wheel/wheel_geometry.hpp"

#include <gtest/gtest.h>

namespace corvalind {
namespace {

TEST(WheelPlacement, HubUnderTheCursorInsideTheWorkArea) {
    const platform::Rect area{0, 0, 1920, 1040};
    struct Case {
        int x, y;
        double scale;
        std::optional<platform::Rect> area;
        platform::Point origin;
    };
    for (const Case& c : {Case{800, 600, 1, area, {590, 338}},
                          Case{20, 600, 1, area, {0, 338}},          // left edge: hub not under the cursor
                          Case{1910, 1070, 1, area, {1500, 570}},    // in the taskbar: stays above it
                          Case{20, 20, 1, std::nullopt, {-190, -242}},  // no monitor: unbounded
                          Case{1000, 600, 1.5, platform::Rect{0, 0, 2560, 1400}, {685, 207}},
                          Case{100, 100, 1, platform::Rect{0, 0, 300, 300}, {0, 0}}}) {  // area smaller than the window
        EXPECT_EQ(wheel_origin(c.x, c.y, c.scale, c.area), c.origin) << c.x << "," << c.y << "@" << c.scale;
    }
    EXPECT_EQ(scaled_pixels(420, 1.5), 630);
    EXPECT_EQ(scaled_pixels(470, 1.5), 705);
    EXPECT_EQ(scaled_pixels(2.5, 1), 3);
    EXPECT_EQ(scaled_pixels(-2.5, 1), -3);
    EXPECT_EQ(scaled_pixels(std::nan(""), 1), 0);
    EXPECT_EQ(scaled_pixels(1e300, 1), 2147483647);
}

TEST(WheelShape, LegendPillAndDiscs) {
    auto classic = wheel_window_shape(1, LegendRect{}, false, 5);
    ASSERT_EQ(classic.round_rects.size(), 1u);
    const auto& pill = classic.round_rects[0];
    EXPECT_EQ((std::array{pill.left, pill.top, pill.right, pill.bottom, pill.corner}),
              (std::array{84, 8, 337, 71, 62}));
    ASSERT_EQ(classic.ellipses.size(), 1u);
    EXPECT_EQ((std::array{classic.ellipses[0].left, classic.ellipses[0].top, classic.ellipses[0].right,
                          classic.ellipses[0].bottom}),
              (std::array{35, 87, 386, 438}));
    EXPECT_TRUE(classic.polygons.empty());

    auto empty_deck = wheel_window_shape(1, LegendRect{}, true, 0);
    ASSERT_EQ(empty_deck.ellipses.size(), 1u);
    EXPECT_EQ((std::array{empty_deck.ellipses[0].left, empty_deck.ellipses[0].top, empty_deck.ellipses[0].right,
                          empty_deck.ellipses[0].bottom}),
              (std::array{158, 210, 263, 315}));
    EXPECT_TRUE(empty_deck.polygons.empty());
}

TEST(WheelShape, DeckCards) {
    EXPECT_DOUBLE_EQ(deck_card_width(3), 84);
    EXPECT_NEAR(deck_card_width(8), 77.6758, 1e-3);
    EXPECT_NEAR(deck_card_width(11), 56.4915, 1e-3);
    EXPECT_DOUBLE_EQ(deck_card_width(20), 44);

    for (std::size_t n : {3u, 8u, 11u, 20u}) EXPECT_EQ(wheel_window_shape(1, LegendRect{}, true, n).polygons.size(), n);

    auto eight = wheel_window_shape(1, LegendRect{}, true, 8);
    // Card 0 points straight up: half width 50.84 around x = 210, from radius 208 to 36.
    EXPECT_EQ(eight.polygons[0], (std::vector<platform::Point>{{159, 54}, {261, 54}, {261, 226}, {159, 226}}));
    // Card 2 points right (90 degrees clockwise).
    EXPECT_EQ(eight.polygons[2], (std::vector<platform::Point>{{418, 211}, {418, 313}, {246, 313}, {246, 211}}));
    // Scale doubles every coordinate.
    auto doubled = wheel_window_shape(2, LegendRect{}, true, 8);
    EXPECT_EQ(doubled.polygons[0][0], (platform::Point{318, 108}));
}

}  // namespace
}  // namespace corvalind
