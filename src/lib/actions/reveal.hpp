#pragma once
// Showing a file in the file manager: the toast's Show link and the "Show"
// file action.

#include <filesystem>

#include "lib/app/app.hpp"

namespace corvalind {

Status reveal_in_explorer(const AppHandle& app, const std::filesystem::path& path);

}  // namespace corvalind
