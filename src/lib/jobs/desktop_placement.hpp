#pragma once
// New outputs that land on the desktop are placed where the wheel was used:
// a small diagonal cascade around the last drop point. Outputs inside a new
// folder on the desktop place that folder instead; outputs elsewhere are
// left alone. Nothing is ever reported: a placement that cannot be done is
// not done.

#include <chrono>
#include <filesystem>
#include <optional>
#include <string_view>
#include <vector>

#include "base/text_case.hpp"  // ascii_bytes_equal_ignoring_case
#include "lib/app/app.hpp"
#include "platform/desktop.hpp"

namespace corvalind {

bool paths_equal_ignoring_case(const std::filesystem::path& a, const std::filesystem::path& b);

// The items to place, in output order without repeats (ASCII case ignored):
// an output lying on the desktop, or the desktop folder an output lies in.
std::vector<std::filesystem::path> desktop_placement_candidates(const std::vector<std::filesystem::path>& outputs,
                                                                const std::filesystem::path& desktop);

// Where candidate 0 goes, relative to the monitor's top-left corner: the
// drop point kept a whole cell inside the work area (a work area smaller
// than a cell keeps its origin), then moved half a cell up and left. Without
// a monitor the drop point itself is used.
platform::Point desktop_icon_anchor(ScreenPoint drop, const std::optional<platform::Monitor>& monitor,
                                    platform::IconCell cell);
// Candidate j goes to anchor + j · (cell width / 4, cell height).
platform::Point desktop_icon_position(platform::Point anchor, platform::IconCell cell, std::size_t j);

// The pool task: places each candidate once it exists, trying up to 16
// times `pause` apart.
void place_outputs_on_desktop(const AppHandle& app, std::vector<std::filesystem::path> outputs, ScreenPoint drop,
                              std::chrono::milliseconds pause = std::chrono::milliseconds(120));

// Called by every job at its end with its outputs (possibly none); returns
// at once. Reads the drop point now and places on a pool thread.
void start_desktop_icon_placement(const AppHandle& app, std::vector<std::filesystem::path> outputs);

}  // namespace corvalind
