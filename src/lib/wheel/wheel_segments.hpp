#pragma once
// The wheel's segment list for the current mode and family.

#include <string>

#include "lib/app/app.hpp"

namespace corvalind {

// Rebuilds `segs` for the mode, sends them to the page as `event` and
// reshapes the window. The caller holds the `S` lock.
void build_and_emit_wheel_segments(const AppHandle& app, AppState& locked, const std::string& event);

// Renews the wheel window's shape from the state's legend, look and segments.
void update_wheel_window_shape(const AppHandle& app, const AppState& locked);

}  // namespace corvalind
