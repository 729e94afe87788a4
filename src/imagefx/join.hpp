#pragma once
// Joining pictures into one PNG: side by side, stacked or in a grid.

#include "base/result.hpp"

#include <nlohmann/json_fwd.hpp>

#include <cstdint>
#include <filesystem>
#include <vector>

namespace corvalind {

// Joins `paths` in their order into "{first stem} Joined.png" under a free
// name in `output_folder`; params: `layout` ("Side by side", "Stacked",
// "Grid") and `gap` in pixels. Answers the written path.
Result<std::filesystem::path> join_images_to_png(const std::vector<std::filesystem::path>& paths,
                                                 const std::filesystem::path& output_folder,
                                                 const nlohmann::json& params);

enum class JoinLayout { SideBySide, Stacked, Grid };

struct JoinSize {
    std::uint32_t width = 0, height = 0;
};

struct JoinPlacement {
    std::uint32_t x = 0, y = 0;
    JoinSize size;  // each picture is resampled to this
};

struct JoinPlan {
    JoinSize canvas;
    std::vector<JoinPlacement> placements;  // in the order of the pictures
};

// The layout named exactly by params["layout"], else side by side.
JoinLayout join_layout_from_params(const nlohmann::json& params);
// params["gap"] clamped to 0..200 and rounded (halves away from zero); 0 when it is no number.
std::uint32_t join_gap_from_params(const nlohmann::json& params);

// Every new size and position, and the canvas, from the pictures' sizes
// alone: a canvas over 65536 px a side or 268,435,456 px is refused with
// "Joined image is too large to save" before anything is resampled.
Result<JoinPlan> plan_joined_picture(const std::vector<JoinSize>& sizes, JoinLayout layout, std::uint32_t gap);

}  // namespace corvalind
