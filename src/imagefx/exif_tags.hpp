#pragma once
// Writing EXIF tags (title, artist, comment, copyright) into a copy of a
// JPEG or TIFF picture, keeping its other metadata and its image data.

#include "base/result.hpp"

#include <nlohmann/json_fwd.hpp>

#include <filesystem>

namespace corvalind {

// Writes `source` with the tags of `params` edited to `output`, a name the
// caller already reserved (the empty placeholder is replaced).
Status edit_image_exif_tags(const std::filesystem::path& source, const std::filesystem::path& output,
                            const nlohmann::json& params);

}  // namespace corvalind
