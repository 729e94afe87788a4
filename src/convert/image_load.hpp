#pragma once
// Every picture the program reads comes through these two loaders.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "base/result.hpp"
#include "base/unique_fd.hpp"
#include "convert/picture.hpp"

namespace corvalind {

// By the file's extension: HEIC, HEIF and AVIF through their decoder (the
// frame grab as fall-back), SVG rendered at its natural size, everything
// else decoded by content with the EXIF orientation applied. Pictures whose
// file describes other colours than sRGB's come out converted to sRGB.
Result<Picture> load_image_any(const std::filesystem::path& path);

// A picture decoded for display only, maybe below its full size.
struct ReducedPicture {
    Picture picture;
    std::uint32_t full_width = 0;  // the size load_image_any would answer
    std::uint32_t full_height = 0;
};

// load_image_any, except that a JPEG decodes at the smallest DCT scale whose
// sides stay at least `wanted` asks for its full size: never for saves or
// estimates, whose bytes must come from the full picture.
Result<ReducedPicture> load_image_reduced(
    const std::filesystem::path& path,
    const std::function<std::pair<std::uint32_t, std::uint32_t>(std::uint32_t, std::uint32_t)>& wanted);

// The whole file of a picture that load_image_any decodes by its content, read as it reads it (and failing
// with its texts); nullopt for the files it routes elsewhere by their extension (SVG, HEIC, HEIF, AVIF).
std::optional<Result<std::vector<std::uint8_t>>> read_raster_image_file(const std::filesystem::path& path);

// A picture file read as far as a conversion needs before it decodes: a JPEG up to its first scan, the rest
// left to the JPEG row reader to take from `rest` a piece at a time; any other file whole (`rest` closed).
// Nullopt and failures as read_raster_image_file's.
struct RasterFileStart {
    std::vector<std::uint8_t> bytes;
    UniqueFd rest;  // open while `bytes` may end before the file does
};
std::optional<Result<RasterFileStart>> read_raster_image_start(const std::filesystem::path& path);
// The whole file, the bytes after `start.bytes` read from its descriptor; `name` names it in failures.
Result<std::vector<std::uint8_t>> read_raster_image_rest(RasterFileStart&& start, const std::string& name);

// Decodes an encoded raster picture held in memory; `display_name` names it in failures.
Result<Picture> load_image_from_bytes(std::span<const std::uint8_t> bytes, const std::string& display_name);

// The failure texts the loaders answer, for callers that report the same situations.
std::string image_damaged_text(const std::string& display_name);
std::string image_too_large_text(const std::string& display_name);

}  // namespace corvalind
