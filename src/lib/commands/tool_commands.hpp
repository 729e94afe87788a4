#pragma once
// The tool window's commands: submitting and cancelling the form, its
// height and the thumbnails of its pictures.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "lib/app/app.hpp"

namespace corvalind {

// How tool_apply starts the job: start_tool_job, or a recorder in tests.
using ToolJobStarter = std::function<void(const AppHandle&, std::string tool, std::string family,
                                          std::vector<std::filesystem::path> paths, nlohmann::json params)>;

Status cmd_tool_apply(const AppHandle& app, const nlohmann::json& params);
Status cmd_tool_apply_with(const AppHandle& app, const nlohmann::json& params, const ToolJobStarter& start);
Status cmd_tool_cancel(const AppHandle& app);
Status cmd_tool_resize(const AppHandle& app, double height);
// "data:image/jpeg;base64,…", only for a path of the pending tool request.
Result<std::string> cmd_tool_thumb(const AppHandle& app, const std::string& path);

// Entry i is paths[indices[i]]; every index is below paths.size().
std::vector<std::string> reorder_paths_by_indices(const std::vector<std::string>& paths,
                                                  const std::vector<std::size_t>& indices);

// The join order `order` gives for n paths: its whole non-negative numbers
// in order, when they are a permutation of 0 … n − 1.
std::optional<std::vector<std::size_t>> join_order_from(const nlohmann::json& order, std::size_t n);

// A speed factor text: trailing "x" removed, then a decimal number (sign,
// digits with point and exponent, or inf, infinity, nan in any case);
// 1.0 when it does not read. Infinite and NaN values give null.
nlohmann::json speed_factor_from_text(std::string_view text);

}  // namespace corvalind
