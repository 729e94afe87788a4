#pragma once
// What a drop on the wheel means: a file action, the editor, the tool
// window, or a job started on a thread of its own.

#include <cstdint>
#include <filesystem>
#include <vector>

#include "lib/app/app.hpp"

namespace corvalind {

// Runs on the main thread after the drop point is stored and the wheel is
// closed. A negative or stale index starts nothing.
void dispatch_wheel_selection(const AppHandle& app, std::vector<std::filesystem::path> paths,
                              std::int32_t index);

}  // namespace corvalind
