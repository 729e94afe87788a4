#pragma once
// Audio and video conversion through ffmpeg: the target table, the argument
// vector of one attempt, and the chain of attempts for one file (stream copy
// where the container allows it, the table's re-encode, then MPEG-4 Part 2).

#include "base/progress.hpp"
#include "base/result.hpp"

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace corvalind {

// Output options and muxer of a target; an empty muxer (and no args) means
// the target is not a media target.
struct MediaTargetArgs {
    std::vector<std::string> args;
    std::string muxer;
};

// One conversion attempt; every field is borrowed from the caller.
struct MediaConvertRequest {
    std::string_view target;  // upper-case: "MP4", "OPUS"…
    const std::filesystem::path& input;
    const std::filesystem::path& temp_output;  // the ".partial" sibling of the reserved output
    const std::filesystem::path& ffmpeg;
    const ProgressCallback& progress;
};

// The fifteen targets, compared exactly (the caller upper-cases first). For
// MP4, MOV and MKV `stream_copy` picks the copy set or the H.264 re-encode;
// other rows ignore it.
MediaTargetArgs build_target_args(std::string_view target, bool stream_copy);

// "-map" "0:v:0" "-map" "0:a:0?" "-c" "copy"
std::vector<std::string> build_stream_copy_args();

// The H.264 re-encode (libx264, AAC sound) with `filter` as the video filter.
std::vector<std::string> build_h264_args(std::string_view filter);

// "-i" input, the target's output options, "-f" muxer, the temporary path,
// run with progress. A run that exits 0 but leaves no bytes is a failure.
Status convert_media_file(const MediaConvertRequest& request, bool stream_copy);

// The whole chain for one file; only the last attempt's error survives. The
// output is in temp_output on success; moving it into place, or removing it
// and the reservation on failure, is the caller's.
Status convert_media_to_target(const std::filesystem::path& ffmpeg, const std::filesystem::path& input,
                               std::string_view target, const std::filesystem::path& temp_output,
                               const ProgressCallback& progress);

}  // namespace corvalind
