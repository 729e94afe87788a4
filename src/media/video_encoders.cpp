/*
 * Builds the option lists for callers that try H.264 first and MPEG-4 second.
 */
#include "media/video_encoders.hpp"

namespace corvalind {

std::vector<std::vector<std::string>> h264_then_mpeg4_with_aac(std::string_view audio_bitrate) {
    // Generic because the two settings arrays differ in length and so in type.
    const auto with_aac = [&](const auto& video) {
        std::vector<std::string> settings(video.begin(), video.end());
        settings.insert(settings.end(), {"-c:a", "aac", "-b:a", std::string(audio_bitrate)});
        return settings;
    };
    return {with_aac(k_h264_video_settings), with_aac(k_mpeg4_video_settings)};
}

}  // namespace corvalind
