#pragma once
// The PDF tools of the wheel: Merge, Split, Pages and Compress.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "base/result.hpp"

namespace corvalind {

// Runs the tool named by its wheel label (any ASCII case) and answers the
// files written into `output_folder`. Merge takes all sources together; the
// others run per source, and fail only when no source produced an output.
// Parameters: "range" (Pages, a text such as "1-3,5"), "dpi" (Compress).
Result<std::vector<std::filesystem::path>> run_pdf_tool(std::string_view tool,
                                                        const std::vector<std::filesystem::path>& sources,
                                                        const std::filesystem::path& output_folder,
                                                        const nlohmann::json& params);

// "3, 1-2" on a 3-page document gives 3, 1, 2; empty when any piece is not
// a range inside 1 to page_count.
std::optional<std::vector<int>> parse_page_ranges(std::string_view text, int page_count);

// The "dpi" parameter: 150 when absent or not finite, else clamped to 30 to 600.
float compress_resolution(const nlohmann::json& params);

}  // namespace corvalind
