#pragma once
// The video encoders of the re-encodes that keep a clip H.264: libx264, in
// 4:2:0 so that common players and browsers play it, and MPEG-4 Part 2 only
// for an ffmpeg built without it.

#include <array>
#include <string>
#include <string_view>
#include <vector>

namespace corvalind {

inline constexpr std::array<std::string_view, 8> k_h264_video_settings{"-c:v", "libx264", "-preset",  "veryfast",
                                                                       "-crf", "20",      "-pix_fmt", "yuv420p"};
inline constexpr std::array<std::string_view, 6> k_mpeg4_video_settings{"-c:v", "mpeg4",    "-q:v",
                                                                        "3",    "-pix_fmt", "yuv420p"};

// The H.264 settings, then the MPEG-4 Part 2 ones, each followed by AAC
// sound at `audio_bitrate` ("128k").
std::vector<std::vector<std::string>> h264_then_mpeg4_with_aac(std::string_view audio_bitrate);

}  // namespace corvalind
