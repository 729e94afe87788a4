#pragma once
// The wheel's segment list for the current mode and family.

#include <string>
#include <string_view>

#include "lib/app/app.hpp"

namespace corvalind {

// Rebuilds `segs` for the mode, sends them to the page as `event`
// ("cv:wheel-open" or "cv:wheel-segs") and reshapes the window. The caller
// holds the `S` lock.
void build_and_emit_wheel_segments(const AppHandle& app, AppState& locked, const std::string& event);

// The note the page shows for a note key ("" for none), in the program's language.
std::string wheel_note_text(std::string_view note_key, std::string_view family);

// The page's segment payload: segs, opens (per segment, whether a drop on it
// opens a window first), mode, note, name, family, size, count.
std::string wheel_segments_payload(const AppState& locked, std::string_view note);

// Renews the wheel window's shape from the state's legend, look and segments.
void update_wheel_window_shape(const AppHandle& app, const AppState& locked);

}  // namespace corvalind
