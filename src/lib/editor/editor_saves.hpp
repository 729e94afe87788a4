#pragma once
// The editor's saves that the program draws itself from the source file:
// crop, resize and the operations the page describes instead of composing
// them (adjust, annotate, redact, bg). Each writes one new file beside the
// source; a refusal writes nothing.

#include <cstdint>
#include <filesystem>
#include <string>

#include <nlohmann/json_fwd.hpp>

#include "base/result.hpp"
#include "imagefx/crop.hpp"

namespace corvalind {

// "{stem} Cropped.{ext}": the rectangle cut at the edges, round corners
// when `radius` > 0, in the source's format where it can be written.
Result<std::filesystem::path> crop_and_save_image(const std::filesystem::path& source, const CropRect& rect,
                                                  std::uint32_t radius);

// "{stem} {w}x{h}.{ext}": exactly w × h (1 to 20000, checked before the
// file is read); JPEG 92, lossy WebP 90 or PNG by the source's extension.
Result<std::filesystem::path> resize_and_save_image(const std::filesystem::path& source, std::uint32_t width,
                                                    std::uint32_t height);

// `tool` applied to the picture capped at 8192 px and written as the save
// kind of that name says; "unknown op {tool}" for a tool no row names. A
// redaction without an area is refused before the picture is read.
Result<std::filesystem::path> apply_operation_and_save(const std::filesystem::path& source, const std::string& tool,
                                                       const nlohmann::json& params);

}  // namespace corvalind
