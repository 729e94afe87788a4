#pragma once
// The video tools: Mute, Metadata, Edit Tags, Snapshot, Trim, Split At,
// Speed, Compress and Join, each one or more ffmpeg runs that write new
// files beside the source under new names, never over it.

#include "video_tools/tool_common.hpp"

#include <nlohmann/json_fwd.hpp>

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace corvalind {

// Runs `tool` (its exact label) on `files` into `output_folder`. Only Join
// uses more than the first path. Every parameter and container check comes
// before anything is written; after a failure no output, temporary file or
// join list remains, and the sources are only read.
ToolOutputs run_video_tool(std::string_view tool, const std::vector<std::filesystem::path>& files,
                           const std::filesystem::path& output_folder, const nlohmann::json& params,
                           const ProgressCallback& progress);

// Whether run_video_tool has a runner for `tool` (its exact label).
bool video_tool_answers(std::string_view tool);

// The muxer that keeps a video's container, by lower-case extension; nothing
// for an extension outside the fourteen rows.
std::optional<std::string_view> pick_video_muxer(std::string_view extension);

// "-movflags" "+faststart" for mp4, m4v and mov.
void push_faststart_for_mp4_family(std::vector<std::string>& args, std::string_view extension);

// The kept part of a clip; an absent end means to the end.
struct CutRange {
    std::optional<double> start;
    std::optional<double> end;
};

// "-ss" start and "-to" end, each when present, with three decimals.
void push_time_range_args(std::vector<std::string>& args, const CutRange& range);

// One complete set of re-encode options; lists of them are tried in order.
using EncoderCandidate = std::vector<std::string>;

// "-map" "0:v:0" "-map" "0:a:0?" "-vf" (even size) followed by `settings`.
EncoderCandidate build_even_scale_candidate(const std::vector<std::string>& settings);

// The re-encode fall-backs for an output extension; never empty.
std::vector<EncoderCandidate> list_video_encoder_candidates(std::string_view extension);

// A stream copy of the range, kept when it leaves bytes; otherwise each
// candidate with progress until one succeeds. The clip ends up in `temp`.
Status cut_video_range_with_fallback(const std::filesystem::path& ffmpeg, const std::filesystem::path& input,
                                     const std::filesystem::path& temp, const CutRange& range,
                                     std::string_view extension, std::string_view muxer,
                                     const ProgressCallback& progress);

}  // namespace corvalind
