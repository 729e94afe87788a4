#pragma once
// Compress (an H.264 MP4 at a target size or a fixed quality, at most 1920
// wide) and Join (several clips one after the other in one MP4, copied when
// every input allows it, else re-encoded).

#include "base/progress.hpp"
#include "base/result.hpp"
#include "media/media_probes.hpp"
#include "video_tools/video_tools.hpp"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace corvalind {

struct CompressRequest {
    const std::filesystem::path& output_folder;
    std::string base_name;  // "{stem} Compressed"
    std::optional<double> target_mb;  // quality mode without one
    const std::filesystem::path& ffmpeg;
    const std::filesystem::path& input;
    const ProgressCallback& progress;
};

// The video bit rate for a size target, "3205k" for 25 MB over 60 s: the
// whole file's share less 128 for the sound, at least 300.
std::string compress_video_bitrate(double target_mb, double duration);

// The same held below the source: with its sound, the output may take 9/10
// of the source's own rate (its bytes over its length). A video rate that
// would have to fall under 300 kbps is the refusal "Compress can't make it
// any smaller".
Result<std::string> compress_video_bitrate_below(double target_mb, double duration,
                                                 std::optional<std::uintmax_t> source_bytes, bool with_sound);

// "-i" input up to "+faststart" for one attempt with one encoder set.
std::vector<std::string> build_compress_args(const std::filesystem::path& input, const EncoderCandidate& set);

// libx264, then mpeg4, each restarting the progress. An output that is not
// smaller than the source is refused.
Result<std::filesystem::path> compress_video_file(const CompressRequest& request);

struct JoinRequest {
    const std::filesystem::path& output_folder;
    std::string base_name;  // "{stem of the first input} Joined"
    const std::filesystem::path& ffmpeg;
    const std::vector<std::filesystem::path>& inputs;
    const std::filesystem::path& list_file;
    const ProgressCallback& progress;
};

// The concat list: one "file '…'" line per input, the path as ffmpeg reads
// it, each "'" written as "'\''". Inputs whose names hold CR or LF have no
// line (they cannot be quoted); Join then never copies.
std::string build_join_list(const std::vector<std::filesystem::path>& inputs);

// Writes the list as ".cv-join-{pid}-{ns}.ffconcat" in the folder and
// answers its path; a failure is "join list: {error}" and leaves no file.
Result<std::filesystem::path> write_join_list(const std::filesystem::path& folder,
                                              const std::vector<std::filesystem::path>& inputs);

// The re-encode graph: every input's first video (and first audio when
// every input has sound) brought to the first clip's frame size, frame rate
// and sound format, then their concat into [v] (and [a]).
std::string build_join_filter_graph(std::size_t inputs, bool with_sound, const StreamCodecs& first);

Result<std::filesystem::path> join_video_files(const JoinRequest& request);

}  // namespace corvalind
