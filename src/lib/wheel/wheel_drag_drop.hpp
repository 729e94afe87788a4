#pragma once
// The file drag over the wheel window: the first Enter fills the wheel,
// every Over moves the highlight, Leave clears it, and Drop stores the drop
// point, closes the wheel and hands the paths and the segment to the dispatch.

#include <cstdint>
#include <optional>

#include "lib/app/app.hpp"

namespace corvalind {

// The drag-drop part of a window event; nothing for other events.
std::optional<platform::DragDropEvent> convert_wheel_window_event(const platform::WindowEvent& event);

// Runs on the main thread.
void handle_wheel_drag_drop(const AppHandle& app, const platform::DragDropEvent& event);

// The first half of a Drop: stores the drop point and answers the segment
// index to dispatch, or nothing when this wheel had no Enter with paths.
std::optional<std::int32_t> take_wheel_drop(const AppHandle& app, const platform::DragDropEvent& event);

// The handler the setup step registers on the wheel window.
platform::WindowEventHandler wheel_window_event_closure(const AppHandle& app);

// Truncated towards zero and held inside 32 bits; NaN gives 0.
std::int32_t saturating_int32(double value);

}  // namespace corvalind
