#include "lib/wheel/wheel_geometry.hpp"

#include <gtest/gtest.h>
#include <cmath>

#include <algorithm>
#include <array>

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
    for (const Case& c :
         {Case{800, 600, 1, area, {590, 338}}, Case{20, 600, 1, area, {0, 338}},  // left edge: hub not under the cursor
          Case{1910, 1070, 1, area, {1500, 570}},  // in the taskbar: stays above it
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

std::array<int, 4> box_of(const std::vector<platform::Point>& outline) {
    std::array<int, 4> box{outline[0].x, outline[0].y, outline[0].x, outline[0].y};
    for (const auto& p : outline)
        box = {std::min(box[0], p.x), std::min(box[1], p.y), std::max(box[2], p.x), std::max(box[3], p.y)};
    return box;
}

TEST(WheelShape, LegendPillAndDiscsAsPainted) {
    // The reported legend rectangle already holds a pixel to spare.
    auto classic = wheel_window_shape(1, LegendRect{}, false, 5);
    ASSERT_EQ(classic.round_rects.size(), 1u);
    const auto& pill = classic.round_rects[0];
    EXPECT_EQ((std::array{pill.left, pill.top, pill.right, pill.bottom, pill.corner}),
              (std::array{93, 15, 327, 59, 44}));  // a pill: the corner is its height
    ASSERT_EQ(classic.ellipses.size(), 1u);
    EXPECT_EQ((std::array{classic.ellipses[0].left, classic.ellipses[0].top, classic.ellipses[0].right,
                          classic.ellipses[0].bottom}),
              (std::array{35, 87, 386, 438}));
    EXPECT_TRUE(classic.polygons.empty());

    auto empty_deck = wheel_window_shape(1, LegendRect{}, true, 0);
    const auto& box = empty_deck.round_rects[0];
    // A 10 px corner and the 3 px solid shadow below.
    EXPECT_EQ((std::array{box.left, box.top, box.right, box.bottom, box.corner}), (std::array{93, 15, 327, 62, 20}));
    ASSERT_EQ(empty_deck.ellipses.size(), 1u);
    EXPECT_EQ((std::array{empty_deck.ellipses[0].left, empty_deck.ellipses[0].top, empty_deck.ellipses[0].right,
                          empty_deck.ellipses[0].bottom}),
              (std::array{162, 214, 258, 310}));  // the 96 px hub
    EXPECT_TRUE(empty_deck.polygons.empty());
}

TEST(WheelShape, DeckCardsAsDrawn) {
    EXPECT_DOUBLE_EQ(deck_card_width(3), 84);
    EXPECT_NEAR(deck_card_width(8), 77.6758, 1e-3);
    EXPECT_NEAR(deck_card_width(11), 56.4915, 1e-3);
    EXPECT_DOUBLE_EQ(deck_card_width(20), 44);

    for (std::size_t n : {3u, 8u, 11u, 20u}) EXPECT_EQ(wheel_window_shape(1, LegendRect{}, true, n).polygons.size(), n);

    auto eight = wheel_window_shape(1, LegendRect{}, true, 8);
    // Card 0 points straight up: 77.68 px wide around x = 210, 44 to 182 px
    // above the hub, and a pixel of its white edge outside.
    EXPECT_EQ(box_of(eight.polygons[0]), (std::array{170, 79, 250, 219}));
    // Rounded: no point at the box's very corner.
    for (const auto& p : eight.polygons[0]) EXPECT_FALSE(p.x == 170 && p.y == 79);
    // Card 2 points right (90 degrees clockwise).
    EXPECT_EQ(box_of(eight.polygons[2]), (std::array{253, 222, 393, 302}));
    // The lifted card is 12 px further out; the others stay.
    auto lifted = wheel_window_shape(1, LegendRect{}, true, 8, 0);
    EXPECT_EQ(box_of(lifted.polygons[0]), (std::array{170, 67, 250, 207}));
    EXPECT_EQ(lifted.polygons[2], eight.polygons[2]);
    // Scale doubles every coordinate.
    auto doubled = wheel_window_shape(2, LegendRect{}, true, 8);
    EXPECT_EQ(box_of(doubled.polygons[0]), (std::array{340, 158, 500, 438}));
}

}  // namespace
}  // namespace corvalind
