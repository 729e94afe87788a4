#pragma once
// Writing a copy of each dropped picture without its metadata, on a thread
// of its own.

#include <filesystem>
#include <vector>

#include "lib/app/app.hpp"

namespace corvalind {

// Reports through its toasts; may be given no path.
void run_metadata_clean_job(AppHandle app, std::vector<std::filesystem::path> pictures);

}  // namespace corvalind
