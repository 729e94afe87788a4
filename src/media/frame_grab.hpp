#pragma once
// The first video frame of a file as PNG bytes: how pictures without a
// decoder of their own (HEIC, HEIF, AVIF) are read.

#include "base/result.hpp"

#include <cstdint>
#include <filesystem>
#include <vector>

namespace corvalind {

// Finds ffmpeg itself. Fails with the missing-support text, "ffmpeg start
// failed: {}", ffmpeg's last error line, "ffmpeg timed out" after 10 s, or
// "ffmpeg decode failed"; an exit code of 0 without any bytes is a failure too.
Result<std::vector<std::uint8_t>> grab_first_frame_png(const std::filesystem::path& file);

}  // namespace corvalind
