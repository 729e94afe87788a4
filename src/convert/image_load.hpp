#pragma once
// Every picture the program reads comes through these two loaders.

#include <cstdint>
#include <filesystem>
#include <span>
#include <string>

#include "convert/picture.hpp"
#include "base/result.hpp"

namespace corvalind {

// By the file's extension: HEIC, HEIF and AVIF through their decoder (the
// frame grab as fall-back), SVG rendered at its natural size, everything
// else decoded by content with the EXIF orientation applied.
Result<Picture> load_image_any(const std::filesystem::path& path);

// Decodes an encoded raster picture held in memory; `display_name` names it in failures.
Result<Picture> load_image_from_bytes(std::span<const std::uint8_t> bytes, const std::string& display_name);

// The failure texts the loaders answer, for callers that report the same situations.
std::string image_damaged_text(const std::string& display_name);
std::string image_too_large_text(const std::string& display_name);

}  // namespace corvalind
