/*
 * Turns one audio or video file into a named target format by running ffmpeg, up to three times
 * for the MP4, MOV and MKV rows. A static table gives each target its muxer and, for fixed rows,
 * its whole option list; the other rows build theirs from a stream copy or an H.264 re-encode.
 * Every attempt goes through one runner that builds the argument vector, runs ffmpeg and checks
 * that bytes were written. All attempts of a chain share one temporary path, so the order matters:
 * the cheap copy first, then the re-encode, then MPEG-4.
 */
#include "media/media_convert.hpp"

#include "base/refusals.hpp"
#include "media/ffmpeg_runner.hpp"
#include "media/media_probes.hpp"
#include "media/video_encoders.hpp"

#include <algorithm>
#include <array>
#include <span>
#include <system_error>

namespace corvalind {
namespace {

// 4:2:0 pictures need even sides, so an odd one loses a pixel: 641x481 becomes 640x480.
constexpr std::string_view k_even_size_filter = "scale=trunc(iw/2)*2:trunc(ih/2)*2";
// One pass makes the palette and uses it: the frames are split, one branch feeds palettegen, the
// other waits for its result. The width is capped but never enlarged, and -2 derives an even
// height in proportion: 1920x1080 becomes 640x360.
constexpr std::string_view k_gif_filter =
    "fps=12,scale='min(640,iw)':-2:flags=lanczos,split[a][b];[a]palettegen=stats_mode=diff[p];"
    "[b][p]paletteuse=dither=bayer:bayer_scale=4";

enum class RowKind {
    Remux,  // stream copy or the H.264 re-encode
    RemuxFaststart,  // the same, then -movflags +faststart
    Fixed,  // the listed options
};

// The views point at string literals, so the table owns no text and stays valid for the whole run.
struct TargetRow {
    std::string_view target;
    RowKind kind;
    std::string_view muxer;
    std::vector<std::string_view> args;  // Fixed rows only
};

// clang-format off
const std::array<TargetRow, 15> k_targets{{
    {"MP4", RowKind::RemuxFaststart, "mp4", {}},
    {"MOV", RowKind::RemuxFaststart, "mov", {}},
    {"MKV", RowKind::Remux, "matroska", {}},
    {"WEBM", RowKind::Fixed, "webm",
     {"-map", "0:v:0", "-map", "0:a:0?", "-c:v", "libvpx-vp9", "-crf", "33", "-b:v", "0", "-row-mt", "1",
      "-deadline", "good", "-cpu-used", "4", "-c:a", "libopus", "-b:a", "128k"}},
    {"AVI", RowKind::Fixed, "avi",
     {"-map", "0:v:0", "-map", "0:a:0?", "-vf", k_even_size_filter, "-c:v", "mpeg4", "-q:v", "3",
      "-c:a", "libmp3lame", "-q:a", "3"}},
    {"WMV", RowKind::Fixed, "asf",
     {"-map", "0:v:0", "-map", "0:a:0?", "-vf", k_even_size_filter, "-c:v", "wmv2", "-q:v", "3",
      "-c:a", "wmav2", "-b:a", "192k"}},
    {"GIF", RowKind::Fixed, "gif", {"-t", "30", "-vf", k_gif_filter, "-loop", "0"}},
    {"MP3", RowKind::Fixed, "mp3", {"-vn", "-c:a", "libmp3lame", "-q:a", "2"}},
    {"M4A", RowKind::Fixed, "ipod", {"-vn", "-c:a", "aac", "-b:a", "192k", "-movflags", "+faststart"}},
    {"WAV", RowKind::Fixed, "wav", {"-vn", "-c:a", "pcm_s16le"}},
    {"FLAC", RowKind::Fixed, "flac", {"-vn", "-c:a", "flac"}},
    {"OGG", RowKind::Fixed, "ogg", {"-vn", "-c:a", "libvorbis", "-q:a", "5"}},
    {"OPUS", RowKind::Fixed, "opus", {"-vn", "-c:a", "libopus", "-b:a", "128k"}},
    {"AIFF", RowKind::Fixed, "aiff", {"-vn", "-c:a", "pcm_s16be"}},
    {"WMA", RowKind::Fixed, "asf", {"-vn", "-c:a", "wmav2", "-b:a", "192k"}},
}};
// clang-format on

const TargetRow* find_row(std::string_view target) {
    // The result points into the static table, so callers may keep it; an unknown target gives
    // null.
    auto it = std::find_if(k_targets.begin(), k_targets.end(), [&](const TargetRow& r) { return r.target == target; });
    return it == k_targets.end() ? nullptr : &*it;
}

bool is_remux_row(const TargetRow& row) { return row.kind != RowKind::Fixed; }

// "-i" input, the options, "-f" muxer, the temporary path.
std::vector<std::string> attempt_vector(const std::filesystem::path& input, const std::vector<std::string>& options,
                                        std::string_view muxer, const std::filesystem::path& temp_output) {
    // Options placed after the input apply to the output. The muxer is named because ffmpeg would
    // otherwise judge the format by the temporary path's extension.
    std::vector<std::string> argv{"-i", ffmpeg_path_arg(input)};
    argv.insert(argv.end(), options.begin(), options.end());
    argv.emplace_back("-f");
    argv.emplace_back(muxer);
    argv.push_back(ffmpeg_path_arg(temp_output));
    return argv;
}

Status run_attempt(const MediaConvertRequest& request, const std::vector<std::string>& options,
                   std::string_view muxer) {
    const std::vector<std::string> args = attempt_vector(request.input, options, muxer, request.temp_output);
    // Kept in a named local so that it lasts through the run and the size check; a discarded
    // result would be gone before ffmpeg starts.
    const auto writeback = follow_ffmpeg_output(args, request.temp_output);
    CV_TRY(run_ffmpeg_with_progress(request.ffmpeg, args, request.progress));
    // Exit code 0 is not enough: a run that wrote nothing has not converted.
    std::error_code ec;
    // With an error code, a missing output is reported through `ec` instead of thrown.
    const auto size = std::filesystem::file_size(request.temp_output, ec);
    if (ec || size == 0) return error(refusal_text(k_refuse_ffmpeg_empty));
    return {};
}

// The re-encode of the remux rows with one set of video settings: the first
// video and audio streams, the even-size filter, AAC sound.
std::vector<std::string> reencode_args(std::string_view filter, std::span<const std::string_view> video) {
    // The "?" makes sound optional; without it a silent clip would fail. The video map has none,
    // so an input without video fails here.
    std::vector<std::string> args{"-map", "0:v:0", "-map", "0:a:0?", "-vf", std::string(filter)};
    args.insert(args.end(), video.begin(), video.end());
    args.insert(args.end(), {"-c:a", "aac", "-b:a", "192k"});
    return args;
}

void push_row_tail(const TargetRow& row, std::vector<std::string>& args) {
    // Faststart moves the index to the front of an MP4 or MOV so that playback can begin before
    // the whole file has arrived. Matroska has no such option.
    if (row.kind == RowKind::RemuxFaststart) args.insert(args.end(), {"-movflags", "+faststart"});
}

}  // namespace

std::vector<std::string> build_stream_copy_args() { return {"-map", "0:v:0", "-map", "0:a:0?", "-c", "copy"}; }

std::vector<std::string> build_h264_args(std::string_view filter) {
    return reencode_args(filter, k_h264_video_settings);
}

MediaTargetArgs build_target_args(std::string_view target, bool stream_copy) {
    const TargetRow* row = find_row(target);
    if (!row) return {};
    MediaTargetArgs out;
    out.muxer = row->muxer;
    // Fixed rows leave before `stream_copy` is looked at, so both of its values give them the same
    // arguments.
    if (row->kind == RowKind::Fixed) {
        out.args.assign(row->args.begin(), row->args.end());
        return out;
    }
    out.args = stream_copy ? build_stream_copy_args() : build_h264_args(k_even_size_filter);
    push_row_tail(*row, out.args);
    return out;
}

Status convert_media_file(const MediaConvertRequest& request, bool stream_copy) {
    MediaTargetArgs target = build_target_args(request.target, stream_copy);
    if (target.muxer.empty()) return error("not a media target: " + std::string(request.target));
    return run_attempt(request, target.args, target.muxer);
}

Status convert_media_to_target(const std::filesystem::path& ffmpeg, const std::filesystem::path& input,
                               std::string_view target, const std::filesystem::path& temp_output,
                               const ProgressCallback& progress) {
    // The request holds references to these parameters, which outlive every attempt below.
    const MediaConvertRequest request{target, input, temp_output, ffmpeg, progress};
    const TargetRow* row = find_row(target);
    const bool remux_row = row && is_remux_row(*row);

    StreamCodecs codecs;
    // Probing starts ffmpeg once more, so fixed rows skip it. Their codecs stay empty, and the
    // copy check refuses them anyway because their targets have no copy rule.
    if (remux_row) codecs = probe_stream_codecs(ffmpeg, input);
    if (check_stream_copy_allowed(target, codecs.video, codecs.audio)) {
        // A failed copy is never shown: the re-encode follows.
        if (convert_media_file(request, true)) return {};
    }

    // This is the first attempt for fixed rows, and for remux rows whose copy was refused or
    // failed. An unknown target gets its error here.
    Status reencoded = convert_media_file(request, false);
    // Past this line `row` is not null, since `remux_row` is true only for a row that was found.
    if (reencoded || !remux_row) return reencoded;

    // An ffmpeg built without libx264.
    std::vector<std::string> mpeg4 = reencode_args(k_even_size_filter, k_mpeg4_video_settings);
    // The fallback bypasses build_target_args, so the faststart option has to be added here again.
    push_row_tail(*row, mpeg4);
    return run_attempt(request, mpeg4, row->muxer);
}

}  // namespace corvalind
