#pragma once
// Where the tray menu window opens for a click on the tray icon.

#include <optional>

#include "platform/tray.hpp"

namespace corvalind {

inline constexpr double k_tray_gap_above_click = 8;  // the menu's bottom edge above the click
inline constexpr double k_tray_edge_margin = 6;  // kept inside the work area's edges
inline constexpr double k_tray_bottom_slack = 2;

// All in physical pixels: centred on the click and just above it, kept inside
// the work area; below the click when there is no room above. Where the work
// area is narrower than the window, its left edge wins.
platform::Point place_tray_window(double click_x, double click_y, platform::Size window,
                                  const std::optional<platform::Rect>& work_area);

}  // namespace corvalind
