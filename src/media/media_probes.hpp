#pragma once
// What a media file holds, as ffmpeg describes it; none of it fails.

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace corvalind {

// Lower-case codec names of the first video and audio streams; empty when
// there is no such stream or ffmpeg could not run.
struct StreamCodecs {
    std::string video;
    std::string audio;
};

StreamCodecs probe_stream_codecs(const std::filesystem::path& ffmpeg, const std::filesystem::path& file);

// Codec word after `marker` ("Video:" or "Audio:") on the first line holding it.
std::string find_stream_codec_in_probe(std::string_view probe_text, std::string_view marker);

// Whether streams with these codecs may be copied into the target container
// ("MP4", "MOV", "MKV"; compared exactly).
bool check_stream_copy_allowed(std::string_view target, std::string_view video, std::string_view audio);

// The clip's length in seconds; nothing when ffmpeg prints none. With a
// limit, an ffmpeg still running after it is killed and nothing is answered.
std::optional<double> probe_media_duration(const std::filesystem::path& ffmpeg,
                                           const std::filesystem::path& file,
                                           std::optional<std::chrono::milliseconds> limit = std::nullopt);

// How long the tool form waits for the clip's length before it opens without one.
inline constexpr std::chrono::milliseconds kFormDurationProbeLimit{5000};

// The tool form's clip-length probe, kept off the event loop: locates ffmpeg
// and probes `file` on a thread of its own under `limit`, then calls `done`
// on that thread (nothing when ffmpeg is missing, fails or is too slow).
void probe_media_duration_async(std::filesystem::path file, std::chrono::milliseconds limit,
                                std::function<void(std::optional<double>)> done);

}  // namespace corvalind
