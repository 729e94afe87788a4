#pragma once
// Finding the ffmpeg executable and running it as a child process: with
// progress for outputs the user waits for, quietly for quick edits.

#include "base/early_writeback.hpp"
#include "base/missing_support.hpp"
#include "base/progress.hpp"
#include "base/result.hpp"
#include "media/child_process.hpp"

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace corvalind {

// CORVALIND_FFMPEG when it is set to valid UTF-8 (even empty; no fall-back),
// else resources_dir() / "ffmpeg". The candidate must exist (links followed)
// and not be a folder, else k_ffmpeg_missing_text. Looked up afresh on every call.
Result<std::filesystem::path> locate_ffmpeg();

// locate_ffmpeg over a given variable value (nullptr: unset) and resources folder.
Result<std::filesystem::path> locate_ffmpeg_from(const char* env_value, const std::filesystem::path& resources);

// A file path as one ffmpeg argument: "file:" + the absolute path, raw bytes,
// so that a ":" in the name is never read as a protocol.
std::string ffmpeg_path_arg(const std::filesystem::path& file);

// Early writeback of `output` while ffmpeg writes it with `args`, or none
// where ffmpeg rewrites the file whole at its end (+faststart moves the
// index to the front), which would write it twice.
std::unique_ptr<GrowingFileWriteback> follow_ffmpeg_output(const std::vector<std::string>& args,
                                                           const std::filesystem::path& output);

// Demuxers of the formats the video and audio families name, and of the
// HEIC, HEIF and AVIF pictures read through the frame grab. No playlist,
// concat, tee or image-sequence demuxer: a file posing as media must never
// make ffmpeg open other files and put them into the output.
inline constexpr std::string_view k_ffmpeg_input_formats =
    "mov,matroska,avi,asf,flv,mpeg,mpegts,mpegvideo,mp3,aac,wav,ogg,flac,aiff";

// `args` with "-protocol_whitelist file,pipe" before every "-i", and a
// demuxer whitelist of the video and audio formats unless the input's own
// options choose a format with "-f" (the caller's own list files). Every
// runner below passes its arguments through this.
std::vector<std::string> guard_ffmpeg_inputs(const std::vector<std::string>& args);

// Runs ffmpeg -hide_banner -nostdin -y -loglevel info -nostats -progress
// pipe:1 followed by `args`. Progress rises in steps of at least 0.01, then
// 1.0 once on success. An error line saying the output could not be written
// (no space, quota, size limit, trailer or close error) fails the run even
// after exit code 0, with that line. On a non-zero exit the error is the
// refusal of an input format when there is one, else the last non-blank of
// the last 40 error lines (untrimmed), or "ffmpeg failed".
Status run_ffmpeg_with_progress(const std::filesystem::path& ffmpeg, const std::vector<std::string>& args,
                                const ProgressCallback& progress);

// ffmpeg's description of a run's inputs: its error lines up to the first
// that turns to the output ("Output #…" or "Stream mapping:"), which every
// input's "Input #…" section precedes. Answering false stops the run there:
// ffmpeg is killed and the run fails with k_ffmpeg_stopped_text. Answered at
// once, nothing of the output is written yet; ffmpeg goes on meanwhile, so
// a callback that waits may let it write some.
using InputsDescribed = std::function<bool(std::string_view description)>;
inline constexpr std::string_view k_ffmpeg_stopped_text = "ffmpeg stopped after describing its inputs";

// run_ffmpeg_with_progress that also shows `on_inputs` the inputs'
// description (when given) and answers how far the output got: the last
// "out_time" of the progress, in seconds (nothing when ffmpeg gave none).
Result<std::optional<double>> run_ffmpeg_watched(const std::filesystem::path& ffmpeg,
                                                 const std::vector<std::string>& args, const ProgressCallback& progress,
                                                 const InputsDescribed& on_inputs);

// Runs ffmpeg -hide_banner -nostdin -y -loglevel error -nostats followed by
// `args`; write errors and refused inputs as above, else on a non-zero exit
// the last non-blank error line, trimmed, or "ffmpeg failed".
Status run_ffmpeg_quiet(const std::filesystem::path& ffmpeg, const std::vector<std::string>& args);

// Seconds of a "  Duration: 00:01:02.50, start: ..." line; nothing for N/A
// or fewer than three pieces.
std::optional<double> parse_ffmpeg_duration_line(std::string_view line);

// One ffmpeg run with `args` (inputs guarded as above), both pipes drained together
// and captured whole. Fails with "ffmpeg start failed: {}", a read error of
// standard output, "ffmpeg timed out" past the deadline, or a wait error.
struct FfmpegCapture {
    int exit_code = 0;
    std::string out;  // raw bytes
    std::string err;  // raw bytes
};
Result<FfmpegCapture> run_ffmpeg_captured(const std::filesystem::path& ffmpeg, const std::vector<std::string>& args,
                                          ChildOutput out, std::optional<Deadline> deadline = std::nullopt);

}  // namespace corvalind
