#include "lib/wheel/wheel_geometry.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>

namespace corvalind {

int scaled_pixels(double v, double scale) {
    const double x = std::round(v * scale);  // half away from zero
    if (std::isnan(x)) return 0;
    if (x >= double(std::numeric_limits<std::int32_t>::max())) return std::numeric_limits<std::int32_t>::max();
    if (x <= double(std::numeric_limits<std::int32_t>::min())) return std::numeric_limits<std::int32_t>::min();
    return int(x);
}

platform::Point wheel_origin(int x, int y, double s, const std::optional<platform::Rect>& area) {
    std::int64_t left = std::int64_t(x) - scaled_pixels(k_hub_x, s);
    std::int64_t top = std::int64_t(y) - scaled_pixels(k_hub_y, s);
    if (area) {
        // The upper bound never falls below the lower one: a window larger
        // than the area sticks to its left or top edge.
        const std::int64_t max_left =
            std::max<std::int64_t>(area->x, std::int64_t(area->x) + area->width - scaled_pixels(k_wheel_width, s));
        const std::int64_t max_top =
            std::max<std::int64_t>(area->y, std::int64_t(area->y) + area->height - scaled_pixels(k_wheel_height, s));
        left = std::clamp<std::int64_t>(left, area->x, max_left);
        top = std::clamp<std::int64_t>(top, area->y, max_top);
    }
    auto clamp32 = [](std::int64_t v) {
        return int(std::clamp<std::int64_t>(v, std::numeric_limits<std::int32_t>::min(),
                                            std::numeric_limits<std::int32_t>::max()));
    };
    return {clamp32(left), clamp32(top)};
}

double deck_card_width(std::size_t n) {
    if (n == 0) return 84;
    return std::clamp(722.5663103256525 / double(n) * 0.86, 44.0, 84.0);
}

namespace {

// A deck card as the page draws it, in its own frame (x across, distance
// out from the hub): 44 to 182 px out, with a pixel of its 3 px white edge
// outside. The corners are cut wider than drawn: the outline's points fall
// on whole pixels, and none of them may stand outside the paint.
constexpr double k_card_edge = 1.0;
constexpr double k_card_inner = 44 - k_card_edge, k_card_outer = 182 + k_card_edge;
constexpr double k_card_corner = 8 + k_card_edge + 4;
constexpr double k_card_lift = 12;
constexpr int k_corner_steps = 4;

}  // namespace

platform::WindowShape wheel_window_shape(double s, const LegendRect& l, bool deck, std::size_t n, std::int32_t lifted) {
    auto r = [s](double v) {
        return scaled_pixels(v, s);
    };
    platform::WindowShape shape;
    // The reported rectangle holds the pill with a pixel to spare on each
    // side; only whole pixels the pill covers belong to the shape.
    auto in_ceil = [s](double v) {
        return int(std::ceil(v * s));
    };
    auto in_floor = [s](double v) {
        return int(std::floor(v * s));
    };
    const int left = in_ceil(l.x + 1), top = in_ceil(l.y + 1), right = in_floor(l.x + l.w - 1);
    const int bottom = in_floor(l.y + l.h - 1);
    if (deck)
        shape.round_rects.push_back({left, top, right, in_floor(l.y + l.h - 1 + 3), r(2 * 10)});
    else
        shape.round_rects.push_back({left, top, right, bottom, bottom - top});
    if (!deck) {
        shape.ellipses.push_back({r(35), r(87), r(385) + 1, r(437) + 1});
        return shape;
    }
    shape.ellipses.push_back({r(162), r(214), r(258), r(310)});
    if (n == 0) return shape;
    const double half = deck_card_width(n) * 0.5 + k_card_edge;
    const double step = 360.0 / double(n);
    for (std::size_t i = 0; i < n; ++i) {
        const double theta = double(i) * step * M_PI / 180.0;
        const double sn = std::sin(theta), cs = std::cos(theta);
        const double lift = std::int32_t(i) == lifted ? k_card_lift : 0;
        auto point = [&](double across, double out) {
            return platform::Point{r(k_hub_x + across * cs + out * sn), r(k_hub_y + across * sn - out * cs)};
        };
        // Corner centres in the card's frame, walked round; each corner an arc.
        const double inner = k_card_inner + lift, outer = k_card_outer + lift, c = k_card_corner;
        const struct {
            double across, out, start;
        } corners[] = {{-half + c, outer - c, M_PI},
                       {half - c, outer - c, M_PI / 2},
                       {half - c, inner + c, 0},
                       {-half + c, inner + c, -M_PI / 2}};
        std::vector<platform::Point> outline;
        for (const auto& k : corners) {
            for (int step_i = 0; step_i <= k_corner_steps; ++step_i) {
                const double a = k.start - double(step_i) * (M_PI / 2) / k_corner_steps;
                outline.push_back(point(k.across + c * std::cos(a), k.out + c * std::sin(a)));
            }
        }
        shape.polygons.push_back(std::move(outline));
    }
    return shape;
}

}  // namespace corvalind
