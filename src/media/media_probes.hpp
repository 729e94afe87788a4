#pragma once
// What a media file holds, as ffmpeg describes it; none of it fails.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace corvalind {

// Lower-case codec names of the first video and audio streams; empty when
// there is no such stream or ffmpeg could not run. The same stream lines
// give the picture size and the sound's rate and channel layout (0 or empty
// when ffmpeg shows none), and the first "Duration:" line the length.
struct StreamCodecs {
    std::string video;
    std::string audio;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::string frame_rate;  // as ffmpeg shows it before " fps": "25", "29.97"
    std::uint32_t sample_rate = 0;
    std::string channel_layout;  // "mono", "stereo", "5.1", "3 channels"…
    std::optional<double> duration;
};

StreamCodecs probe_stream_codecs(const std::filesystem::path& ffmpeg, const std::filesystem::path& file);

// The same read from ffmpeg's description of one input.
StreamCodecs read_stream_codecs_from_probe(std::string_view probe_text);

// Each input of a run that names several, in order, from its "Input #…"
// section of ffmpeg's description (up to the output's), messages logged by
// ffmpeg's parts left out; an input the description does not reach (after
// one ffmpeg could not open) has none.
std::vector<StreamCodecs> read_inputs_from_description(std::string_view description);

// Codec word after `marker` ("Video:" or "Audio:") on the first line holding it.
std::string find_stream_codec_in_probe(std::string_view probe_text, std::string_view marker);

// Picture size and frame rate, sound rate and channel layout from the stream lines of a
// probe text; the codecs and the duration are left as they are.
void read_stream_details_from_probe(std::string_view probe_text, StreamCodecs& codecs);

// Whether streams with these codecs may be copied into the target container
// ("MP4", "MOV", "MKV"; compared exactly).
bool check_stream_copy_allowed(std::string_view target, std::string_view video, std::string_view audio);

// The clip's length in seconds; nothing when ffmpeg prints none. With a
// limit, an ffmpeg still running after it is killed and nothing is answered.
std::optional<double> probe_media_duration(const std::filesystem::path& ffmpeg, const std::filesystem::path& file,
                                           std::optional<std::chrono::milliseconds> limit = std::nullopt);

// How long the tool form waits for the clip's length before it opens without one.
inline constexpr std::chrono::milliseconds k_form_duration_probe_limit{5000};

}  // namespace corvalind
