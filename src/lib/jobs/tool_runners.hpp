#pragma once
// The tool runners the tool jobs hand their files to, one per family, in a
// table that tests replace with recorders.

#include <filesystem>
#include <functional>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "base/progress.hpp"
#include "base/result.hpp"

namespace corvalind {

using ToolPaths = std::vector<std::filesystem::path>;

struct ToolRunners {
    // Tool label, sources, output folder, parameters: the files written.
    std::function<Result<ToolPaths>(std::string_view, const ToolPaths&, const std::filesystem::path&,
                                    const nlohmann::json&)>
        pdf;
    std::function<Result<ToolPaths>(std::string_view, const ToolPaths&, const std::filesystem::path&,
                                    const nlohmann::json&, const ProgressCallback&)>
        video, audio;
    // Every picture, output folder, parameters: the joined picture.
    std::function<Result<std::filesystem::path>(const ToolPaths&, const std::filesystem::path&, const nlohmann::json&)>
        join_images;
    // Source, its already reserved output, parameters.
    std::function<Status(const std::filesystem::path&, const std::filesystem::path&, const nlohmann::json&)>
        edit_image_tags;
    // One archive into a new folder beside it: that folder.
    std::function<Result<std::filesystem::path>(const std::filesystem::path&)> extract_archive;
};

// The real runners of the format modules.
const ToolRunners& library_tool_runners();

}  // namespace corvalind
