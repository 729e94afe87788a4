/*
 * Carries out the audio tools by building ffmpeg argument lists and running them. run_audio_tool
 * locates ffmpeg, splits the source's name, finds the tool's row in k_tools and calls its runner
 * with an AudioToolCall. Most runners check parameters and extension first, then pass
 * write_tool_output a function that fills a temporary file, which is published only on success;
 * run_compress goes through the same steps by hand. k_formats supplies the muxer for both copies
 * and re-encodes, and the codec options for re-encodes only. The bleep and bit rate helpers are
 * pure calculations that need no ffmpeg.
 */
#include "video_tools/audio_tools.hpp"

#include "base/output_files.hpp"
#include "base/refusals.hpp"
#include "media/ffmpeg_runner.hpp"
#include "media/media_probes.hpp"
#include "video_tools/tool_labels.hpp"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <array>
#include <cmath>

namespace corvalind {

namespace fs = std::filesystem;

namespace {

using Args = std::vector<std::string>;

// One supported file type. The muxer is passed with -f for every output of that type, while the
// codec options are used only when the sound is encoded anew; a stream copy leaves them out.
struct AudioFormatRow {
    std::string_view extension;
    std::string_view muxer;
    std::vector<std::string_view> codec;  // re-encode options
};

// clang-format off
const std::array<AudioFormatRow, 10> k_formats{{
    {"mp3", "mp3", {"-c:a", "libmp3lame", "-q:a", "2"}},
    {"m4a", "ipod", {"-c:a", "aac", "-b:a", "192k"}},
    {"aac", "adts", {"-c:a", "aac", "-b:a", "192k"}},
    {"wav", "wav", {"-c:a", "pcm_s16le"}},
    {"flac", "flac", {"-c:a", "flac"}},
    {"ogg", "ogg", {"-c:a", "libvorbis", "-q:a", "5"}},
    {"opus", "opus", {"-c:a", "libopus", "-b:a", "128k"}},
    {"aif", "aiff", {"-c:a", "pcm_s16be"}},
    {"aiff", "aiff", {"-c:a", "pcm_s16be"}},
    {"wma", "asf", {"-c:a", "wmav2", "-b:a", "192k"}},
}};
// clang-format on

// With Debian's ffmpeg 5.1, "loudnorm=…,aresample=48000" as one filter chain
// fails for every encoder but MP3 ("Cannot select channel layout for the
// link between filters Parsed_aresample_1 and format_out_0_0"); the same
// resampling as the output option -ar works for every row.
constexpr std::string_view k_loudness_filter = "loudnorm=I=-16:TP=-1.5:LRA=11";
// loudnorm in a single pass works at 192 kHz internally, so the output rate is stated outright
// instead of being left to follow the filter.
constexpr std::string_view k_loudness_rate = "48000";

// The MP3 rates from Compress's lowest up, in kbps.
constexpr std::array<double, 10> k_mp3_rates{64, 80, 96, 112, 128, 160, 192, 224, 256, 320};

// The match is exact, so the extension must already be lower case, as tool_name_parts makes it.
// The pointer leads into the constant table and stays valid; null means an unsupported type, which
// the runners turn into a message such as "can't trim .xyz".
const AudioFormatRow* find_format(std::string_view extension) {
    auto it = std::find_if(k_formats.begin(), k_formats.end(),
                           [&](const AudioFormatRow& row) { return row.extension == extension; });
    return it == k_formats.end() ? nullptr : &*it;
}

// What a runner needs for one call. All but the name are references to objects of run_audio_tool
// or its caller, so a call must not be kept beyond the run.
struct AudioToolCall {
    const fs::path& ffmpeg;
    const fs::path& input;
    const fs::path& folder;
    const nlohmann::json& params;
    const ProgressCallback& progress;
    ToolNameParts name;

    std::string output_name(std::string_view suffix) const { return name.stem + std::string(suffix); }
    std::string cant(std::string_view verb) const { return "can't " + std::string(verb) + " ." + name.extension; }
    Args from_input() const { return {"-i", ffmpeg_path_arg(input)}; }
};

Args codec_of(const AudioFormatRow& row) { return {row.codec.begin(), row.codec.end()}; }

// Appends in order, which matters to ffmpeg: options written after "-i file" apply to the output
// that follows, not to the input.
Args operator+(Args a, const Args& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// One run into "{stem}{suffix}.{ext}" with the row's muxer.
ToolOutputs single_run(const AudioToolCall& call, const AudioFormatRow& row, std::string_view suffix, const Args& args,
                       bool with_progress) {
    return single_output(
        write_tool_output(call.folder, call.output_name(suffix), call.name.extension, [&](const fs::path& temp) {
            const Args full = with_output(args, row.muxer, temp);
            return with_progress ? run_tool_with_progress(call.ffmpeg, full, temp, call.progress)
                                 : run_tool_quiet(call.ffmpeg, full, temp);
        }));
}

// Tries a stream copy first, which is quick and loses no quality, and encodes the sound again only
// if that fails. The times are checked before the probe, and the range is fitted to the file's
// length before an output name is reserved.
ToolOutputs run_trim(const AudioToolCall& call) {
    auto start = has_number_param(call.params, "start");
    auto end = has_number_param(call.params, "end");
    if (!start || !end) return error(refusal_text(k_refuse_trim_times));
    // Written so that NaN and infinities fail too.
    if (!(std::isfinite(*start) && std::isfinite(*end) && *start >= 0 && *start < *end))
        return error(refusal_text(k_refuse_trim_order));
    // Needed even when the copy succeeds, because the row also names the muxer.
    const AudioFormatRow* row = find_format(call.name.extension);
    if (!row) return error(call.cant("trim"));
    // Past the file's end ffmpeg writes a file without a sample and still succeeds.
    auto kept = CV_TRY(fit_trim_range(*start, *end, probe_media_duration(call.ffmpeg, call.input)));
    // Both times stand after the input and therefore count on the source's own clock: 10 and 25
    // keep 15 seconds. With -ss before -i the clock would restart at the cut, and -to 25 would
    // keep 25 seconds.
    const Args range = call.from_input() + Args{"-ss", format_seconds(kept.start), "-to", format_seconds(kept.end)};
    return single_output(
        write_tool_output(call.folder, call.output_name(" Trimmed"), call.name.extension, [&](const fs::path& temp) {
            // A copy that fails or writes nothing is dropped silently.
            const Args copy = range + Args{"-map", "0", "-c", "copy"};
            if (run_tool_quiet(call.ffmpeg, with_output(copy, row->muxer, temp), temp)) return Status{};
            // Takes the first sound stream alone, since the row has options for sound only and a
            // cover picture would need an encoder of its own.
            const Args encode = range + Args{"-map", "0:a:0"} + codec_of(*row);
            return run_tool_with_progress(call.ffmpeg, with_output(encode, row->muxer, temp), temp, call.progress);
        }));
}

// Silences a span by cutting the sound into pieces, muting one and joining them again, so the
// sound is always re-encoded. Up to two runs write to the same temporary file: the first assumes
// sound after the bleep, the second is made only when the file turns out to end inside it.
ToolOutputs run_bleep(const AudioToolCall& call) {
    auto at = has_number_param(call.params, "at");
    auto dur = has_number_param(call.params, "dur");
    if (!at || !dur) return error(refusal_text(k_refuse_bleep_times));
    if (!(std::isfinite(*at) && std::isfinite(*dur) && *at >= 0 && *dur > 0))
        return error(refusal_text(k_refuse_bleep_range));
    const AudioFormatRow* row = find_format(call.name.extension);
    if (!row) return error(call.cant("bleep"));
    // The file's length decides the segments, and ffmpeg names it before it writes anything: the run starts
    // with the segments of a file that goes on past the bleep, and stops to start again with the right ones when
    // its description says otherwise. No run of its own reads the length first.
    const auto run_with = [&](const fs::path& temp, const std::vector<BleepSegment>& segments,
                              const InputsDescribed& on_input) {
        // A single segment arises when the bleep starts at 0 and covers the whole file. A plain
        // volume filter does the job then; concat needs at least two inputs.
        const Args silence = segments.size() == 1
                                 ? Args{"-map", "0:a:0", "-af", "volume=0"}
                                 : Args{"-filter_complex", build_bleep_graph(segments), "-map", "[out]"};
        const Args args = with_output(call.from_input() + silence + codec_of(*row), row->muxer, temp);
        const auto writeback = follow_ffmpeg_output(args, temp);
        auto run = run_ffmpeg_watched(call.ffmpeg, args, call.progress, on_input);
        if (!run) return Status(std::move(run).take_error());
        return require_written_output(temp);
    };
    return single_output(write_tool_output(
        call.folder, call.output_name(" Bleeped"), call.name.extension, [&](const fs::path& temp) -> Status {
            // Filled in by the callback during the first run and read after it, so it must live
            // outside both.
            std::optional<double> duration;
            const InputsDescribed goes_past_the_bleep = [&](std::string_view description) {
                duration = read_stream_codecs_from_probe(description).duration;
                // True lets the run go on. An unknown length counts as going past the bleep,
                // because nothing contradicts the segments already in use.
                return !duration || *duration > *at + *dur;
            };
            Status first = run_with(temp, build_bleep_segments(*at, *dur, std::nullopt), goes_past_the_bleep);
            // The first run's result is final, good or bad, unless the file is known to end within
            // the bleep. With at 8 and dur 5, a length of 20 ends here, while a length of 10 goes
            // on to the second run.
            if (first || !duration || *duration > *at + *dur) return first;
            // Distinguishes a bleep that merely runs over the end from one that begins at or after
            // it: in a file of 10 seconds, at 8 is muted to the end and at 12 is refused.
            if (*at >= *duration) return error(refusal_text(k_refuse_bleep_past_end));
            // The segments now match the known length, so no callback is given that could stop
            // this run.
            return run_with(temp, build_bleep_segments(*at, *dur, duration), {});
        }));
}

// Writes an MP3 whatever the source's type, so no format row is looked up. Once the name is
// reserved, each way out goes through finish_tool_output, which publishes the file or removes the
// reservation.
ToolOutputs run_compress(const AudioToolCall& call) {
    std::optional<double> target = has_number_param(call.params, "target_mb");
    // Reserved before the probe, so that every later failure removes it again.
    auto reserved = CV_TRY(reserve_free_output_path(call.folder, call.output_name(" Compressed"), "mp3"));
    auto private_temp = tool_output_temp_path(reserved);
    if (!private_temp) return single_output(finish_tool_output(reserved, std::move(private_temp).take_error()));
    const fs::path temp = *private_temp;
    // The quality setting used when target_mb is missing, not a number, zero or negative; a
    // positive target replaces it with a bit rate.
    Args rate = {"-q:a", "5"};
    if (target && *target > 0) {
        auto duration = probe_media_duration(call.ffmpeg, call.input);
        // A size target can only be turned into a bit rate through the length, so an unknown
        // length is refused here.
        if (!duration) return single_output(finish_tool_output(reserved, error(refusal_text(k_refuse_audio_duration))));
        auto kbps = audio_compress_bitrate(*target, *duration, source_bytes(call.input));
        if (!kbps) return single_output(finish_tool_output(reserved, std::move(kbps).take_error()));
        rate = {"-b:a", *kbps};
    }
    const Args args = call.from_input() + Args{"-vn", "-c:a", "libmp3lame"} + rate;
    Status encoded = run_tool_with_progress(call.ffmpeg, with_output(args, "mp3", temp), temp, call.progress);
    // The bit rate only estimates the size and the quality setting does not bound it, so the real
    // file is measured. This comes before publishing, so a result that is not smaller never
    // appears under the final name.
    if (encoded) encoded = require_smaller_output(temp, call.input);
    return single_output(finish_tool_output(reserved, std::move(encoded)));
}

// Copies the streams unchanged, except data streams, which -dn leaves out. The two -1 mappings
// keep ffmpeg from carrying the source's tags and chapters over, which it would do by default.
ToolOutputs run_metadata(const AudioToolCall& call) {
    const AudioFormatRow* row = find_format(call.name.extension);
    if (!row) return error(call.cant("clean"));
    return single_run(
        call, *row, " Clean",
        call.from_input() + Args{"-map", "0", "-dn", "-map_metadata", "-1", "-map_chapters", "-1", "-c", "copy"},
        false);
}

// Mixing down to one channel changes the samples, so a copy is impossible and the row's codec
// options are needed.
ToolOutputs run_channels(const AudioToolCall& call) {
    const AudioFormatRow* row = find_format(call.name.extension);
    if (!row) return error(call.cant("downmix"));
    return single_run(call, *row, " Mono", call.from_input() + Args{"-vn", "-ac", "1"} + codec_of(*row), true);
}

// What a reader shows must be what the user typed, wherever it looks: the
// container's tags, the sound stream's own comments (which Vorbis, Opus and
// FLAC readers take first and a copy would keep from the source), and for
// ADTS and AIFF an ID3v2 block, their only place for every field (AIFF's
// own chunks have no artist).
Args tags_everywhere(const AudioFormatRow& row, const Args& container_tags) {
    Args tags = container_tags;
    // The list holds pairs, an option and its value, so i + 1 is the value. The pair "-metadata"
    // "title=A" adds "-metadata:s:a:0" "title=A", which sets the same field on the first sound
    // stream.
    for (std::size_t i = 0; i + 1 < container_tags.size(); i += 2)
        tags.insert(tags.end(), {"-metadata:s:a:0", container_tags[i + 1]});
    if (row.muxer == "adts" || row.muxer == "aiff") tags.insert(tags.end(), {"-write_id3v2", "1"});
    return tags;
}

ToolOutputs run_edit_tags(const AudioToolCall& call) {
    const AudioFormatRow* row = find_format(call.name.extension);
    if (!row) return error(call.cant("tag"));
    // Built before an output name is reserved, so a call without any tag field is refused without
    // touching the folder.
    const Args tags = tags_everywhere(*row, CV_TRY(build_tag_metadata_args(call.params)));
    return single_output(
        write_tool_output(call.folder, call.output_name(" Tagged"), call.name.extension, [&](const fs::path& temp) {
            // Both attempts copy the streams, so changing tags never costs sound quality. If the
            // second fails as well, its error is the one reported.
            const Args all = call.from_input() + Args{"-map", "0", "-c", "copy"} + tags;
            if (run_tool_quiet(call.ffmpeg, with_output(all, row->muxer, temp), temp)) return Status{};
            // Without the other streams (a cover picture the muxer refuses).
            const Args sound = call.from_input() + Args{"-map", "0:a:0", "-c:a", "copy"} + tags;
            return run_tool_quiet(call.ffmpeg, with_output(sound, row->muxer, temp), temp);
        }));
}

ToolOutputs run_normalize(const AudioToolCall& call) {
    const AudioFormatRow* row = find_format(call.name.extension);
    if (!row) return error(call.cant("normalize"));
    return single_run(call, *row, " Normalized",
                      call.from_input() +
                          Args{"-vn", "-af", std::string(k_loudness_filter), "-ar", std::string(k_loudness_rate)} +
                          codec_of(*row),
                      true);
}

// Draws the whole file as one picture. It needs no format row, because the output is a PNG
// whatever the source, and it puts the output arguments together itself instead of using
// with_output.
ToolOutputs run_visualize(const AudioToolCall& call) {
    return single_output(
        write_tool_output(call.folder, call.output_name(" Waveform"), "png", [&](const fs::path& temp) {
            const Args args =
                call.from_input() + Args{"-filter_complex", "showwavespic=s=1920x480[w]", "-map", "[w]", "-frames:v",
                                         "1", "-c:v", "png", "-f", "image2",
                                         // One picture under exactly this name: a "%" in it stays literal.
                                         "-update", "1", ffmpeg_path_arg(temp)};
            return run_tool_quiet(call.ffmpeg, args, temp);
        }));
}

struct AudioToolRow {
    std::string_view name;
    ToolOutputs (*run)(const AudioToolCall&);
};

// Both audio_tool_answers and run_audio_tool search this table, so a row added here makes a tool
// known and runnable at once.
constexpr std::array<AudioToolRow, 8> k_tools{{
    {k_tool_trim, run_trim},
    {k_tool_bleep, run_bleep},
    {k_tool_compress, run_compress},
    {k_tool_metadata, run_metadata},
    {k_tool_channels, run_channels},
    {k_tool_edit_tags, run_edit_tags},
    {k_tool_normalize, run_normalize},
    {k_tool_visualize, run_visualize},
}};

}  // namespace

std::optional<std::string_view> pick_audio_muxer(std::string_view extension) {
    const AudioFormatRow* row = find_format(extension);
    if (!row) return std::nullopt;
    return row->muxer;
}

std::optional<std::vector<std::string>> build_audio_codec_args(std::string_view extension) {
    const AudioFormatRow* row = find_format(extension);
    if (!row) return std::nullopt;
    return codec_of(*row);
}

// Leaves out pieces that would be empty: the one before a bleep at 0, and the one after a bleep
// that reaches the file's end. With at 8 and dur 5 there are three pieces for a length of 20 or an
// unknown one, and two for 10 or exactly 13. The muted piece keeps its end of 13 even if the file
// stops earlier, as atrim just runs out of sound.
std::vector<BleepSegment> build_bleep_segments(double at, double dur, std::optional<double> duration) {
    const double end = at + dur;
    std::vector<BleepSegment> segments;
    if (at > 0) segments.push_back({std::nullopt, at, false});
    segments.push_back({at, end, true});
    if (!(duration && *duration <= end)) segments.push_back({end, std::nullopt, false});
    return segments;
}

// For a bleep from 2 to 3 the middle branch reads
// "[s1]atrim=start=2.000:end=3.000,asetpts=PTS-STARTPTS,volume=0[t1];". asplit gives each piece
// its own copy of the sound, because a stream label can feed only one filter.
std::string build_bleep_graph(const std::vector<BleepSegment>& segments) {
    const std::string n = std::to_string(segments.size());
    std::string graph = "[0:a]asplit=" + n;
    for (std::size_t i = 0; i < segments.size(); ++i) graph += "[s" + std::to_string(i) + "]";
    graph += ";";
    for (std::size_t i = 0; i < segments.size(); ++i) {
        const BleepSegment& segment = segments[i];
        std::string trim = "[s" + std::to_string(i) + "]atrim=";
        if (segment.start) trim += "start=" + format_seconds(*segment.start) + ":";
        if (segment.end) trim += "end=" + format_seconds(*segment.end) + ":";
        // Removes the ':' left by the last bound. With neither bound it removes the '=' instead,
        // leaving a plain "atrim" that keeps everything.
        trim.pop_back();
        // atrim keeps the original timestamps, while concat expects each piece to start at zero.
        graph += trim + ",asetpts=PTS-STARTPTS";
        if (segment.muted) graph += ",volume=0";
        graph += "[t" + std::to_string(i) + "];";
    }
    for (std::size_t i = 0; i < segments.size(); ++i) graph += "[t" + std::to_string(i) + "]";
    // concat joins the pieces in the order of their labels, so this must follow the segment order.
    // "[out]" is the label that run_bleep maps.
    return graph + "concat=n=" + n + ":v=0:a=1[out]";
}

Result<std::string> audio_compress_bitrate(double target_mb, double duration, std::optional<std::uintmax_t> source) {
    // Megabytes are decimal here. 10 MB over 600 s gives 133.3 kbps; 1 MB over 600 s gives 13.3
    // and is raised to 64, so the file may then exceed the target. The floor of 0.1 s avoids a
    // division by zero.
    const double kbps = std::clamp(target_mb * 1'000'000.0 * 8 / std::max(duration, 0.1) / 1000, 64.0, 320.0);
    // When the source's size is unknown the cap equals the wanted rate, so the next test lets it
    // through.
    const double cap = source ? k_compress_share_of_source * source_kbps(*source, duration) : kbps;
    if (kbps <= cap) return format_kbps(kbps);
    // Under the cap, one of libmp3lame's own rates: given another, it takes the nearest, which may lie above.
    const auto below = std::find_if(k_mp3_rates.rbegin(), k_mp3_rates.rend(), [&](double rate) { return rate <= cap; });
    // The search runs from 320 downwards, so the first hit is the highest rate that fits: a cap of
    // 115.2, from a source at 128 kbps, gives 112. A cap under 64 finds nothing.
    if (below == k_mp3_rates.rend()) return error(refusal_text(k_refuse_not_smaller));
    return format_kbps(*below);
}

bool audio_tool_answers(std::string_view tool) { return find_runner_row(k_tools, tool) != nullptr; }

ToolOutputs run_audio_tool(std::string_view tool, const std::vector<fs::path>& files, const fs::path& output_folder,
                           const nlohmann::json& params, const ProgressCallback& progress) {
    // Also refuses an empty list, which is what makes files.front() valid below.
    auto start = CV_TRY(start_tool_run(files));
    const AudioToolRow* row = find_runner_row(k_tools, tool);
    if (!row) return error("unknown audio tool " + std::string(tool));
    // The values follow the member order of AudioToolCall. `start` keeps the ffmpeg path that the
    // call refers to until the runner returns; only the name is moved out.
    return row->run({start.ffmpeg, files.front(), output_folder, params, progress, std::move(start.name)});
}

}  // namespace corvalind
