#pragma once
// The editor's operation saves: crop, resize and the operations the page
// sends as instructions (adjust, annotate). Each writes one new file beside
// the source; a refusal writes nothing.

#include <cstdint>
#include <filesystem>
#include <string>

#include <nlohmann/json_fwd.hpp>

#include "base/result.hpp"
#include "imagefx/crop.hpp"
#include "lib/app/app.hpp"

namespace corvalind {

// "{stem} Cropped.{ext}": the rectangle cut at the edges, round corners
// when `radius` > 0, in the source's format where it can be written.
Result<std::filesystem::path> crop_and_save_image(const std::filesystem::path& source, const CropRect& rect,
                                                  std::uint32_t radius);

// "{stem} {w}x{h}.{ext}": exactly w × h (1 to 20000, checked before the
// file is read); JPEG 92, lossy WebP 90 or PNG by the source's extension.
Result<std::filesystem::path> resize_and_save_image(const std::filesystem::path& source, std::uint32_t width,
                                                    std::uint32_t height);

// "{stem} Edit.{ext}": `tool` ("adjust" or "annotate") applied to the
// picture capped at 8192 px; annotations are scaled to the capped size.
Result<std::filesystem::path> apply_operation_and_save(const std::filesystem::path& source, const std::string& tool,
                                                       const nlohmann::json& params);

// The command ends: on success the statistics row, `cv:stats` and
// finish_editor_save; on failure none of these.
Status save_crop(const AppHandle& app, const std::filesystem::path& source, const CropRect& rect,
                 std::uint32_t radius);
Status save_resize(const AppHandle& app, const std::filesystem::path& source, std::uint32_t width,
                   std::uint32_t height);
Status save_ops(const AppHandle& app, const std::filesystem::path& source, const std::string& tool,
                const nlohmann::json& params);

}  // namespace corvalind
