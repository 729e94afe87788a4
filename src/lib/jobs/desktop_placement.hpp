#pragma once
// New outputs that land on the desktop are placed where the wheel was used.

#include <filesystem>
#include <vector>

#include "lib/app/app.hpp"

namespace corvalind {

// Called by every job at its end with its outputs (possibly none); returns
// at once.
void start_desktop_icon_placement(const AppHandle& app, std::vector<std::filesystem::path> outputs);

}  // namespace corvalind
