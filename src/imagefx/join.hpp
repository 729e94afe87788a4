#pragma once
// Joining pictures into one PNG: side by side, stacked or in a grid.

#include "base/result.hpp"

#include <nlohmann/json_fwd.hpp>

#include <filesystem>
#include <vector>

namespace corvalind {

// Joins `paths` in their order into "{first stem} Joined.png" under a free
// name in `output_folder`; params: `layout` ("Side by side", "Stacked",
// "Grid") and `gap` in pixels. Answers the written path.
Result<std::filesystem::path> join_images_to_png(const std::vector<std::filesystem::path>& paths,
                                                 const std::filesystem::path& output_folder,
                                                 const nlohmann::json& params);

}  // namespace corvalind
