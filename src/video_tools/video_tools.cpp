/*
 * Maps a tool label to a runner and carries out its ffmpeg work. run_video_tool finds the label in
 * k_tools, packs its arguments into a VideoToolCall of borrowed references and hands that to the
 * runner, which checks parameters before it builds a command. Most runners do so inside a
 * write_tool_output callback that receives the temporary path to write. Stream-copy tools meet in
 * copy_streams and timed cuts in cut_into, while re-encodes walk a list of encoder candidates
 * until one succeeds. The only state at file level is constant tables.
 */
#include "video_tools/video_tools.hpp"

#include "base/numbers.hpp"
#include "base/refusals.hpp"
#include "media/ffmpeg_runner.hpp"
#include "media/media_probes.hpp"
#include "media/video_encoders.hpp"
#include "video_tools/tool_labels.hpp"
#include "video_tools/video_compress_join.hpp"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <array>
#include <cmath>
#include <system_error>

namespace corvalind {

namespace fs = std::filesystem;

namespace {

// Halving, truncating and doubling rounds each side down to an even number, so 641x359 becomes
// 640x358. Encoders working in yuv420p need this, because that format stores colour at half size
// in both directions.
constexpr std::string_view k_even_size_filter = "scale=trunc(iw/2)*2:trunc(ih/2)*2";

struct VideoContainerRow {
    // Lower case and without a dot. Several extensions may share one muxer, so the extension is
    // the key of a row.
    std::string_view extension;
    std::string_view muxer;
    bool faststart;
};

// clang-format off
constexpr std::array<VideoContainerRow, 14> k_containers{{
    {"mp4", "mp4", true},       {"m4v", "mp4", true},       {"mov", "mov", true},
    {"mkv", "matroska", false}, {"webm", "webm", false},    {"avi", "avi", false},
    {"wmv", "asf", false},      {"flv", "flv", false},      {"mpg", "mpeg", false},
    {"mpeg", "mpeg", false},    {"3gp", "3gp", false},      {"ts", "mpegts", false},
    {"mts", "mpegts", false},   {"m2ts", "mpegts", false},
}};

// Encoder settings after the six common items, by output extension; an
// extension without a row takes H.264 with its MPEG-4 Part 2 fall-back.
struct EncoderRow {
    // An extension belongs in one row only: the search stops at the first row that lists it.
    std::vector<std::string_view> extensions;
    // Each inner list is one complete candidate, written as flat option and value pairs; a second
    // inner list would be the fall-back for the first.
    std::vector<std::vector<std::string_view>> settings;
};
const std::vector<EncoderRow> k_encoder_rows{
    {{"webm"},
     {{"-c:v", "libvpx-vp9", "-crf", "33", "-b:v", "0", "-row-mt", "1", "-deadline", "good", "-cpu-used", "4",
       "-c:a", "libopus", "-b:a", "128k"}}},
    {{"wmv"}, {{"-c:v", "wmv2", "-q:v", "3", "-c:a", "wmav2", "-b:a", "192k"}}},
    {{"mpg", "mpeg"}, {{"-c:v", "mpeg2video", "-q:v", "4", "-c:a", "mp2", "-b:a", "192k"}}},
    {{"avi"}, {{"-c:v", "mpeg4", "-q:v", "3", "-pix_fmt", "yuv420p", "-c:a", "libmp3lame", "-q:a", "3"}}},
};
// clang-format on

const VideoContainerRow* find_container(std::string_view extension) {
    // The comparison is exact, so "MP4" finds nothing where "mp4" does.
    auto it = std::find_if(k_containers.begin(), k_containers.end(),
                           [&](const VideoContainerRow& row) { return row.extension == extension; });
    // The pointer leads into a constant table and stays valid for the whole run; null means an
    // unsupported container.
    return it == k_containers.end() ? nullptr : &*it;
}

using Args = std::vector<std::string>;

// Everything one tool call needs; borrowed from run_video_tool.
struct VideoToolCall {
    // The references must outlive the runner, including the callbacks that capture the call. Only
    // the name parts are owned.
    const fs::path& ffmpeg;
    const std::vector<fs::path>& files;
    const fs::path& folder;
    const nlohmann::json& params;
    const ProgressCallback& progress;
    ToolNameParts name;

    // Needs a non-empty list, since front() has no answer for an empty one.
    const fs::path& input() const { return files.front(); }
    // The suffix brings its own leading space: stem "clip" and " Muted" give "clip Muted". The
    // extension is handed to write_tool_output separately.
    std::string output_name(std::string_view suffix) const { return name.stem + std::string(suffix); }
    std::string cant(std::string_view verb) const { return "can't " + std::string(verb) + " ." + name.extension; }
};

// Mute, Metadata and Edit Tags: one quiet stream-copy run with `middle`
// between the input and the container's output options.
ToolOutputs copy_streams(const VideoToolCall& call, std::string_view verb, std::string_view suffix,
                         const Args& middle) {
    // Looked up before write_tool_output, so an unsupported container is refused with nothing
    // written.
    const VideoContainerRow* row = find_container(call.name.extension);
    if (!row) return error(call.cant(verb));
    return single_output(
        write_tool_output(call.folder, call.output_name(suffix), call.name.extension, [&](const fs::path& temp) {
            Args args{"-i", ffmpeg_path_arg(call.input())};
            // These options follow the input, so ffmpeg applies them to the output.
            args.insert(args.end(), middle.begin(), middle.end());
            push_faststart_for_mp4_family(args, row->extension);
            return run_tool_quiet(call.ffmpeg, with_output(args, row->muxer, temp), temp);
        }));
}

// Mapping just the first video stream leaves out subtitles and further video streams as well as
// sound.
ToolOutputs run_mute(const VideoToolCall& call) {
    return copy_streams(call, "mute", " Muted", {"-map", "0:v:0", "-an", "-c:v", "copy"});
}

// Every stream is mapped, then -dn takes the data streams out again. The two -1 values stop ffmpeg
// from carrying over metadata and chapters, which it does by default.
ToolOutputs run_metadata(const VideoToolCall& call) {
    return copy_streams(call, "clean", " Clean",
                        {"-map", "0", "-dn", "-map_metadata", "-1", "-map_chapters", "-1", "-c", "copy"});
}

ToolOutputs run_edit_tags(const VideoToolCall& call) {
    // copy_streams repeats this check; making it here first means an unsupported container is
    // reported ahead of any problem with the tags.
    if (!find_container(call.name.extension)) return error(call.cant("tag"));
    auto tags = CV_TRY(build_tag_metadata_args(call.params));
    Args middle{"-map", "0", "-c", "copy"};
    middle.insert(middle.end(), tags.begin(), tags.end());
    return copy_streams(call, "tag", " Tagged", middle);
}

// Shared by Trim and both halves of Split At. The row supplies the muxer, and its extension also
// selects the re-encode candidates should the stream copy fail.
Result<fs::path> cut_into(const VideoToolCall& call, const VideoContainerRow& row, std::string_view suffix,
                          const CutRange& range) {
    return write_tool_output(call.folder, call.output_name(suffix), call.name.extension, [&](const fs::path& temp) {
        return cut_video_range_with_fallback(call.ffmpeg, call.input(), temp, range, row.extension, row.muxer,
                                             call.progress);
    });
}

ToolOutputs run_trim(const VideoToolCall& call) {
    auto start = has_number_param(call.params, "start");
    auto end = has_number_param(call.params, "end");
    if (!start || !end) return error(refusal_text(k_refuse_trim_times));
    // Written so that NaN and infinities fail too.
    if (!(std::isfinite(*start) && std::isfinite(*end) && *start >= 0 && *start < *end))
        return error(refusal_text(k_refuse_trim_order));
    const VideoContainerRow* row = find_container(call.name.extension);
    if (!row) return error(call.cant("trim"));
    // Past the clip's end ffmpeg writes a file without a frame and still succeeds.
    auto range = CV_TRY(fit_trim_range(*start, *end, probe_media_duration(call.ffmpeg, call.input())));
    // Uses the fitted range, not the raw parameters.
    return single_output(cut_into(call, *row, " Trimmed", {range.start, range.end}));
}

ToolOutputs run_split_at(const VideoToolCall& call) {
    auto at = has_number_param(call.params, "at");
    if (!at) return error(refusal_text(k_refuse_split_time));
    // The split point has to be compared with the clip's length, so an unknown length is a refusal
    // here, whereas Snapshot can go on without one.
    auto duration = probe_media_duration(call.ffmpeg, call.input());
    if (!duration) return error(refusal_text(k_refuse_split_duration));
    // Both bounds are strict so that neither part is empty: in a 60 second clip, 0 and 60 are
    // refused. The negated form also catches NaN.
    if (!(*at > 0 && *at < *duration)) return error(refusal_text(k_refuse_split_point));
    const VideoContainerRow* row = find_container(call.name.extension);
    if (!row) return error(call.cant("split"));
    // A missing start means from the beginning and a missing end means to the end, so the two
    // parts meet at the same point.
    auto first = CV_TRY(cut_into(call, *row, " Part 1", {std::nullopt, at}));
    auto second = cut_into(call, *row, " Part 2", {at, std::nullopt});
    // The first part is already in place by now. It is removed so that a failed split leaves no
    // half result.
    if (!second) {
        // With an error code the removal cannot throw, and the caller still gets the error of the
        // second cut.
        std::error_code ec;
        fs::remove(first, ec);
        return std::move(second).take_error();
    }
    return std::vector<fs::path>{std::move(first), std::move(*second)};
}

// atempo takes 0.5 to 2 per stage: 4 gives atempo=2.0,atempo=2.
std::string tempo_chain(double factor) {
    std::string chain;
    double left = factor;
    // The factor must be finite and above zero, or one of these loops would never end; run_speed's
    // range check ensures it. A factor of 3 gives atempo=2.0 and then 1.5.
    while (left > 2) {
        chain += "atempo=2.0,";
        left /= 2;
    }
    // Slow factors double back into range: 0.25 adds one 0.5 stage and leaves 0.5 for the last.
    while (left < 0.5) {
        chain += "atempo=0.5,";
        left *= 2;
    }
    return chain + "atempo=" + format_shortest(left);
}

// The candidate re-timed: its even-size filter followed by setpts.
Args retimed(EncoderCandidate candidate, double factor) {
    // The filter is appended to the existing -vf value because a second -vf would replace the
    // first and lose the even sizing. Dividing PTS by 2 halves the timestamps, which doubles the
    // speed.
    auto vf = std::find(candidate.begin(), candidate.end(), "-vf");
    if (vf != candidate.end() && vf + 1 != candidate.end()) *(vf + 1) += ",setpts=PTS/" + format_shortest(factor);
    return candidate;
}

ToolOutputs run_speed(const VideoToolCall& call) {
    auto factor = has_number_param(call.params, "factor");
    if (!factor) return error(refusal_text(k_refuse_speed_factor));
    // Both limits are allowed, and NaN fails the test. Within them tempo_chain needs two stages at
    // most.
    if (!(*factor >= 0.25 && *factor <= 4.0)) return error(refusal_text(k_refuse_speed_range));
    const VideoContainerRow* row = find_container(call.name.extension);
    if (!row) return error(call.cant("respeed"));
    // The audio map is optional, so a silent clip has no output stream for an audio filter to work
    // on.
    const bool has_sound = !probe_stream_codecs(call.ffmpeg, call.input()).audio.empty();
    const double f = *factor;
    const std::string name = call.name.stem + " " + format_shortest(f) + "x";
    return single_output(write_tool_output(call.folder, name, call.name.extension, [&](const fs::path& temp) {
        std::vector<std::function<Status()>> tries;
        for (const EncoderCandidate& candidate : list_video_encoder_candidates(row->extension)) {
            // The candidate is copied because its list is gone once the loop ends, before the
            // tries run. Everything else captured by reference lives until run_first_success
            // returns.
            tries.emplace_back([&, candidate] {
                Args args{"-i", ffmpeg_path_arg(call.input())};
                const Args filtered = retimed(candidate, f);
                args.insert(args.end(), filtered.begin(), filtered.end());
                if (has_sound) args.insert(args.end(), {"-af", tempo_chain(f)});
                push_faststart_for_mp4_family(args, row->extension);
                return run_tool_with_progress(call.ffmpeg, with_output(args, row->muxer, temp), temp, call.progress);
            });
        }
        return run_first_success(tries);
    }));
}

// The frame time: `at` when given (finite, not negative, not past a known
// length), else the middle of a known length, else none (the first frame).
Result<std::optional<double>> snapshot_time(const nlohmann::json& params, std::optional<double> duration) {
    // A given time wins over the middle of the clip, and a bad one is refused, not replaced by the
    // default.
    if (auto at = has_number_param(params, "at")) {
        if (!std::isfinite(*at) || *at < 0) return error(refusal_text(k_refuse_snapshot_time));
        // A time equal to the length passes, and with an unknown length there is no upper limit.
        if (duration && *at > *duration)
            return error(refusal_text(k_refuse_snapshot_inside, {{"d", format_clip_length(*duration)}}));
        return std::optional<double>(*at);
    }
    // A 10 second clip gives 5; the maximum keeps a negative length from producing a negative
    // seek.
    if (duration) return std::optional<double>(std::max(0.0, *duration / 2));
    return std::optional<double>();
}

// The container table is not consulted, as the output is a PNG whatever the source is.
ToolOutputs run_snapshot(const VideoToolCall& call) {
    auto time = CV_TRY(snapshot_time(call.params, probe_media_duration(call.ffmpeg, call.input())));
    return single_output(
        write_tool_output(call.folder, call.output_name(" Snapshot"), "png", [&](const fs::path& temp) {
            Args args;
            // Placed before -i, -ss seeks in the input instead of decoding and discarding
            // everything up to that time. The cuts place it after -i.
            if (time) args.insert(args.end(), {"-ss", format_seconds(*time)});
            args.insert(args.end(), {"-i", ffmpeg_path_arg(call.input()), "-map", "0:v:0", "-frames:v", "1", "-c:v",
                                     "png", "-f", "image2",
                                     // One picture under exactly this name: a "%" in it stays literal.
                                     "-update", "1", ffmpeg_path_arg(temp)});
            // At the clip's very end ffmpeg finds no frame, writes nothing and
            // still exits 0: the empty-output check reports it.
            return run_tool_quiet(call.ffmpeg, args, temp);
        }));
}

ToolOutputs run_compress(const VideoToolCall& call) {
    std::optional<double> target = has_number_param(call.params, "target_mb");
    // 0, a negative size, NaN or infinity mean the quality mode.
    if (target && !(std::isfinite(*target) && *target > 0)) target.reset();
    return single_output(compress_video_file(
        {call.folder, call.output_name(" Compressed"), target, call.ffmpeg, call.input(), call.progress}));
}

ToolOutputs run_join(const VideoToolCall& call) {
    if (call.files.size() < 2) return error(refusal_text(k_refuse_join_videos));
    auto list = CV_TRY(write_join_list(call.folder, call.files));
    // The result is held, not returned at once on failure, so that the list file is removed on
    // both paths.
    auto joined =
        join_video_files({call.folder, call.output_name(" Joined"), call.ffmpeg, call.files, list, call.progress});
    std::error_code ec;
    fs::remove(list, ec);
    return single_output(std::move(joined));
}

struct VideoToolRow {
    std::string_view name;
    ToolOutputs (*run)(const VideoToolCall&);
};

// The single source of known labels: video_tool_answers and run_video_tool both search it, so they
// agree. The array size must be changed along with the rows.
constexpr std::array<VideoToolRow, 9> k_tools{{
    {k_tool_mute, run_mute},
    {k_tool_trim, run_trim},
    {k_tool_join, run_join},
    {k_tool_speed, run_speed},
    {k_tool_snapshot, run_snapshot},
    {k_tool_metadata, run_metadata},
    {k_tool_compress, run_compress},
    {k_tool_split_at, run_split_at},
    {k_tool_edit_tags, run_edit_tags},
}};

}  // namespace

std::optional<std::string_view> pick_video_muxer(std::string_view extension) {
    const VideoContainerRow* row = find_container(extension);
    if (!row) return std::nullopt;
    return row->muxer;
}

// The flag makes ffmpeg move the index to the front of the file, so playback can begin before the
// whole file has arrived. An unknown extension leaves the arguments untouched.
void push_faststart_for_mp4_family(std::vector<std::string>& args, std::string_view extension) {
    const VideoContainerRow* row = find_container(extension);
    if (row && row->faststart) args.insert(args.end(), {"-movflags", "+faststart"});
}

// Callers here add these after -i, where both times count on the clip's own timeline: 5 and 8 keep
// three seconds.
void push_time_range_args(std::vector<std::string>& args, const CutRange& range) {
    if (range.start) args.insert(args.end(), {"-ss", format_seconds(*range.start)});
    if (range.end) args.insert(args.end(), {"-to", format_seconds(*range.end)});
}

EncoderCandidate build_even_scale_candidate(const std::vector<std::string>& settings) {
    // The question mark makes sound optional, so a silent clip does not fail. retimed relies on
    // -vf being followed by its value.
    EncoderCandidate candidate{"-map", "0:v:0", "-map", "0:a:0?", "-vf", std::string(k_even_size_filter)};
    candidate.insert(candidate.end(), settings.begin(), settings.end());
    return candidate;
}

std::vector<EncoderCandidate> list_video_encoder_candidates(std::string_view extension) {
    std::vector<EncoderCandidate> candidates;
    for (const EncoderRow& row : k_encoder_rows) {
        if (std::find(row.extensions.begin(), row.extensions.end(), extension) == row.extensions.end()) continue;
        for (const auto& set : row.settings) candidates.push_back(build_even_scale_candidate({set.begin(), set.end()}));
        // Returning here keeps the H.264 list from being added to a format that has its own row.
        return candidates;
    }
    for (const auto& set : h264_then_mpeg4_with_aac("128k")) candidates.push_back(build_even_scale_candidate(set));
    return candidates;
}

Status cut_video_range_with_fallback(const fs::path& ffmpeg, const fs::path& input, const fs::path& temp,
                                     const CutRange& range, std::string_view extension, std::string_view muxer,
                                     const ProgressCallback& progress) {
    // Each attempt starts from a fresh list, so no options of a failed one carry over.
    auto leading = [&] {
        Args args{"-i", ffmpeg_path_arg(input)};
        push_time_range_args(args, range);
        return args;
    };
    Args copy = leading();
    // The copy keeps every stream, while the re-encodes below keep just the first video and first
    // audio stream.
    copy.insert(copy.end(), {"-map", "0", "-c", "copy"});
    push_faststart_for_mp4_family(copy, extension);
    // A copy that fails or writes nothing is dropped silently.
    if (run_tool_quiet(ffmpeg, with_output(copy, muxer, temp), temp)) return {};

    std::vector<std::function<Status()>> tries;
    for (const EncoderCandidate& candidate : list_video_encoder_candidates(extension)) {
        // Each try writes to the same temporary path, and a later one runs only if those before it
        // failed.
        tries.emplace_back([&, candidate] {
            Args args = leading();
            args.insert(args.end(), candidate.begin(), candidate.end());
            push_faststart_for_mp4_family(args, extension);
            return run_tool_with_progress(ffmpeg, with_output(args, muxer, temp), temp, progress);
        });
    }
    return run_first_success(tries);
}

bool video_tool_answers(std::string_view tool) { return find_runner_row(k_tools, tool) != nullptr; }

ToolOutputs run_video_tool(std::string_view tool, const std::vector<fs::path>& files, const fs::path& output_folder,
                           const nlohmann::json& params, const ProgressCallback& progress) {
    // Runs before the label lookup, so its errors are reported ahead of an unknown tool. The local
    // also owns the ffmpeg path that the call borrows, and so must live until the runner returns.
    auto start = CV_TRY(start_tool_run(files));
    const VideoToolRow* row = find_runner_row(k_tools, tool);
    if (!row) return error("unknown video tool " + std::string(tool));
    // The values are matched by position and must follow the member order of VideoToolCall.
    return row->run({start.ffmpeg, files, output_folder, params, progress, std::move(start.name)});
}

}  // namespace corvalind
