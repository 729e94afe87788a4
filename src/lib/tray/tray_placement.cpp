/*
 * Computes the top left corner of a window near a click, in floating point, and turns it into
 * whole pixels at the end. Without a work area the position above the click is used unchecked.
 */
#include "lib/tray/tray_placement.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>

namespace corvalind {

namespace {

// Nearest integer, halves away from zero, saturating at the 32-bit range.
int to_pixel(double value) {
    // NaN would fail both range tests below and reach a conversion that is undefined for it.
    if (std::isnan(value)) return 0;
    const double rounded = std::round(value);
    if (rounded <= double(std::numeric_limits<std::int32_t>::min())) return std::numeric_limits<std::int32_t>::min();
    if (rounded >= double(std::numeric_limits<std::int32_t>::max())) return std::numeric_limits<std::int32_t>::max();
    return int(rounded);
}

}  // namespace

platform::Point place_tray_window(double click_x, double click_y, platform::Size window,
                                  const std::optional<platform::Rect>& work_area) {
    const double w = window.width;
    const double h = window.height;
    double x = click_x - w / 2;
    double y = click_y - h - k_tray_gap_above_click;
    if (work_area) {
        const double left = work_area->x;
        const double left_limit = left + k_tray_edge_margin;
        const double right_limit = left + work_area->width - w - k_tray_edge_margin;
        const double top = work_area->y;
        const double bottom = top + work_area->height;
        const double max_y = bottom - h - k_tray_edge_margin;
        x = right_limit < left_limit ? left_limit : std::min(std::max(x, left_limit), right_limit);
        if (y < top + k_tray_edge_margin) y = std::min(click_y + k_tray_gap_above_click, max_y);
        // Runs last, so the bottom edge wins. For a work area from 0 to 1040, a menu 200 high and
        // a click at 1060, y starts at 852, would end at 1052, and becomes 834.
        if (y + h > bottom - k_tray_bottom_slack) y = max_y;
    }
    return {to_pixel(x), to_pixel(y)};
}

}  // namespace corvalind
