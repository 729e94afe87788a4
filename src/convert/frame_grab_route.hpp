#pragma once
// The still-frame grab that HEIC, HEIF and AVIF files fall back to when the
// built-in decoder cannot read them: the media module's ffmpeg grab, unless
// a test put another grabber in its place.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <vector>

#include "base/result.hpp"

namespace corvalind {

// Answers the PNG bytes of the file's first frame. Its error text is never shown.
using FrameGrabber = std::function<Result<std::vector<std::uint8_t>>(const std::filesystem::path&)>;

// Replaces the grabber; an empty one restores ffmpeg's. Not synchronised:
// set it before loads run.
void set_frame_grabber(FrameGrabber grabber);

Result<std::vector<std::uint8_t>> grab_first_frame_via_route(const std::filesystem::path& file);

}  // namespace corvalind
