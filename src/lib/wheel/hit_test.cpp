/*
 * Turns a page point into a segment index by working in polar form around the hub: the distance r,
 * the clockwise angle theta, and phi, the signed angle to the nearest segment's centre ray. The
 * deck or ring limits are tested on r and phi first, and theta is turned into an index only for a
 * point that passes them.
 */
#include "lib/wheel/hit_test.hpp"

#include "lib/wheel/wheel_geometry.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

namespace corvalind {
namespace {

// The hub centre of the page.
constexpr double k_center_x = k_hub_x;
constexpr double k_center_y = k_hub_y;
constexpr double k_deg_per_rad = 57.29577951308232;
constexpr double k_rad_per_deg = 0.017453292519943295;

// Classic ring band and the half gap kept free along every segment edge.
constexpr double k_ring_inner = 74;
constexpr double k_ring_outer = 160;
constexpr double k_edge_half_gap = 18;

// Deck cards along their axis.
constexpr double k_card_near = 52;
constexpr double k_card_far = 196;

double positive_mod(double a, double m) {
    const double r = std::fmod(a, m);
    return r < 0 ? r + m : r;
}

std::int32_t saturating_int32(double v) {
    if (std::isnan(v)) return 0;
    if (v >= double(std::numeric_limits<std::int32_t>::max())) return std::numeric_limits<std::int32_t>::max();
    if (v <= double(std::numeric_limits<std::int32_t>::min())) return std::numeric_limits<std::int32_t>::min();
    return std::int32_t(v);
}

double card_width(std::size_t n) { return deck_card_width(n); }

}  // namespace

std::int32_t wheel_segment_at(std::size_t n, double x, double y, bool deck) {
    if (n == 0) return -1;
    const double dx = x - k_center_x, dy = y - k_center_y;
    const double r = std::sqrt(dx * dx + dy * dy);
    const double seg = 360.0 / double(n);
    const double half = seg / 2;
    const double theta = positive_mod(std::atan2(dx, -dy) * k_deg_per_rad + 360, 360);
    // Page y grows downward, so passing (dx, -dy) to atan2 puts 0 at the top and counts clockwise.
    // With n = 4, theta 350 gives phi -10 and index 0.
    const double phi = positive_mod(theta + half, seg) - half;
    if (deck) {
        const double t = phi * k_rad_per_deg;
        const double along = r * std::cos(t);
        const double across = std::abs(r * std::sin(t));
        if (along < k_card_near || along > k_card_far || across > card_width(n) / 2) return -1;
    } else {
        if (r < k_ring_inner || r > k_ring_outer) return -1;
        // The free gap has constant width, so its angle shrinks with r: for n = 8 and r = 100 it
        // takes about 10.4 of the 22.5 degrees.
        const double margin = half - std::asin(k_edge_half_gap / std::max(r, 20.0)) * k_deg_per_rad;
        if (std::abs(phi) > margin) return -1;
    }
    // Rounding may bring the quotient up to n; the remainder then wraps it to segment 0.
    const std::int32_t index = saturating_int32(std::floor(positive_mod(theta + half, 360) / seg));
    const auto count = std::int32_t(std::min<std::size_t>(n, std::numeric_limits<std::int32_t>::max()));
    return index % count;
}

}  // namespace corvalind
