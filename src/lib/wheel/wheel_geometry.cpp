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
        const std::int64_t max_left = std::max<std::int64_t>(area->x, std::int64_t(area->x) + area->width -
                                                                          scaled_pixels(k_wheel_width, s));
        const std::int64_t max_top = std::max<std::int64_t>(area->y, std::int64_t(area->y) + area->height -
                                                                         scaled_pixels(k_wheel_height, s));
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

platform::WindowShape wheel_window_shape(double s, const LegendRect& l, bool deck, std::size_t n) {
    auto r = [s](double v) { return scaled_pixels(v, s); };
    platform::WindowShape shape;
    shape.round_rects.push_back({r(l.x - 8), r(l.y - 6), r(l.x + l.w + 8) + 1, r(l.y + l.h + 10) + 1, r(l.h + 16)});
    if (!deck) {
        shape.ellipses.push_back({r(35), r(87), r(385) + 1, r(437) + 1});
        return shape;
    }
    shape.ellipses.push_back({r(158), r(210), r(262) + 1, r(314) + 1});
    if (n == 0) return shape;
    const double half = deck_card_width(n) * 0.5 + 12;
    const double step = 360.0 / double(n);
    for (std::size_t i = 0; i < n; ++i) {
        const double theta = double(i) * step * M_PI / 180.0;
        const double sn = std::sin(theta), cs = std::cos(theta);
        auto corner = [&](double side, double radius) {
            return platform::Point{r(k_hub_x + side * half * cs + radius * sn), r(k_hub_y + side * half * sn - radius * cs)};
        };
        shape.polygons.push_back({corner(-1, 208), corner(1, 208), corner(1, 36), corner(-1, 36)});
    }
    return shape;
}

}  // namespace corvalind
