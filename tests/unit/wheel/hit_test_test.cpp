#include "lib/wheel/hit_test.hpp"

#include <gtest/gtest.h>

#include <cmath>

namespace corvalind {
namespace {

constexpr double cx = 210, cy = 262;

struct HitRow {
    std::size_t n;
    double x, y;
    int want;
};

void expect_rows(bool deck, std::initializer_list<HitRow> rows) {
    for (const auto& row : rows)
        EXPECT_EQ(wheel_segment_at(row.n, row.x, row.y, deck), row.want)
            << (deck ? "deck" : "classic") << " n=" << row.n << " at (" << row.x << ", " << row.y << ")";
}

// A point at radius r on the ray `deg` clockwise from 12 o'clock.
HitRow polar(std::size_t n, double r, double deg, int want) {
    const double t = deg * M_PI / 180;
    return {n, cx + r * std::sin(t), cy - r * std::cos(t), want};
}

TEST(WheelHitTest, ClassicRingBandAndEdgeStrips) {
    expect_rows(false, {
                           {4, 210, 162, 0},
                           {4, 310, 262, 1},
                           {4, 210, 362, 2},
                           {4, 110, 262, 3},
                           {4, 210, cy - 74, 0},
                           {4, 210, cy - 160, 0},
                           {4, 210, cy - 73.9, -1},
                           {4, 210, cy - 160.1, -1},
                           {4, 210, cy - 50, -1},
                           {4, 210, cy - 170, -1},
                           polar(4, 120, 45, -1),  // edge strip between 0 and 1
                           polar(4, 120, 20, 0),
                           polar(4, 120, 70, 1),
                           polar(4, 120, 359, 0),
                           {0, 210, 162, -1},
                           {4, 210, 262, -1},  // the hub itself
                       });
}

TEST(WheelHitTest, ClassicSingleSegmentExceptNearTheDownwardRay) {
    expect_rows(false, {
                           polar(1, 100, 0, 0),
                           polar(1, 100, 90, 0),
                           polar(1, 100, 270, 0),
                           {1, cx + 17, cy + 100, -1},
                           {1, cx - 17, cy + 100, -1},
                           {1, cx + 19, cy + 100, 0},
                       });
}

TEST(WheelHitTest, DeckCardsAlongAndAcross) {
    expect_rows(true, {
                          {4, 210, 162, 0},
                          {4, 180, 162, 0},
                          {4, 165, 162, -1},
                          {4, 310, 262, 1},
                          {4, 210, cy - 52, 0},
                          {4, 210, cy - 196, 0},
                          {4, 210, cy - 51.9, -1},
                          {4, 210, cy - 196.1, -1},
                          {4, 210 + 41.99, 162, 0},  // just within half the 84 px card
                          {4, 210 + 42.1, 162, -1},
                          {0, 210, 162, -1},
                      });
}

TEST(WheelHitTest, DeckOverlapGoesToTheAngularlyNearerCard) {
    // 11 cards about 56.5 px wide overlap near the hub; a point just
    // clockwise of the border ray between 0 and 1 belongs to card 1.
    const double half = 360.0 / 11 / 2;
    expect_rows(true, {
                          polar(11, 70, half - 2, 0),
                          polar(11, 70, half + 2, 1),
                          polar(11, 70, half, 1),  // exactly on the border: the clockwise card
                          polar(11, 150, half, -1),  // cards no longer overlap out there
                          polar(11, 100, 0, 0),
                      });
}

}  // namespace
}  // namespace corvalind
