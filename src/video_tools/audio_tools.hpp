#pragma once
// The audio tools: Trim, Bleep, Compress, Metadata, Channels, Edit Tags,
// Normalize and Visualize, each one or two ffmpeg runs that write one new
// file beside the source under a new name, never over it.

#include "video_tools/tool_common.hpp"

#include <nlohmann/json_fwd.hpp>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace corvalind {

// Runs `tool` (its exact label) on the first of `files` into
// `output_folder`. Every parameter and extension check comes before
// anything is written; after a failure neither the output nor its temporary
// file remains, and the source is only read.
ToolOutputs run_audio_tool(std::string_view tool, const std::vector<std::filesystem::path>& files,
                           const std::filesystem::path& output_folder, const nlohmann::json& params,
                           const ProgressCallback& progress);

// Whether run_audio_tool has a runner for `tool` (its exact label).
bool audio_tool_answers(std::string_view tool);

// The muxer that keeps an audio file's type, by lower-case extension;
// nothing outside the ten rows.
std::optional<std::string_view> pick_audio_muxer(std::string_view extension);

// The row's re-encode options ("-c:a" "libmp3lame" "-q:a" "2" for mp3).
std::optional<std::vector<std::string>> build_audio_codec_args(std::string_view extension);

// One piece of the Bleep cut list; an absent start or end is the file's.
struct BleepSegment {
    std::optional<double> start;
    std::optional<double> end;
    bool muted = false;
};

// Kept up to `at`, muted from `at` to at + dur, kept after it unless a known
// duration ends inside the muted span.
std::vector<BleepSegment> build_bleep_segments(double at, double dur, std::optional<double> duration);

// The asplit/atrim/concat graph of two or more segments.
std::string build_bleep_graph(const std::vector<BleepSegment>& segments);

// The MP3 bit rate of Compress for a size target: the whole file's share,
// clamped to 64…320 kbps, "67k" for 5 MB over 600 s. Above 9/10 of the
// source's own rate (its bytes over its length) it is the highest MP3 rate
// below that; when even 64 kbps is above it, the refusal "Compress can't
// make it any smaller".
Result<std::string> audio_compress_bitrate(double target_mb, double duration,
                                           std::optional<std::uintmax_t> source_bytes);

}  // namespace corvalind
