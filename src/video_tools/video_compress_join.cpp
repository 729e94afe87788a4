#include "video_tools/video_compress_join.hpp"

#include "base/output_files.hpp"
#include "base/refusals.hpp"
#include "media/ffmpeg_runner.hpp"
#include "media/iso_clip_header.hpp"
#include "media/media_probes.hpp"
#include "media/video_encoders.hpp"
#include "video_tools/tool_common.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstring>
#include <functional>
#include <future>
#include <system_error>

namespace corvalind {

namespace fs = std::filesystem;

namespace {

using Args = std::vector<std::string>;

constexpr std::string_view k_compress_scale = "scale='trunc(min(1920,iw)/2)*2':-2";
constexpr double k_sound_kbps = 128;  // the AAC sound of every compressed clip
constexpr double k_least_video_kbps = 300;

double compress_video_kbps(double target_mb, double duration) {
    return std::max(k_least_video_kbps, target_mb * 1'000'000.0 * 8 / std::max(duration, 0.1) / 1000 - k_sound_kbps);
}

// libx264, and MPEG-4 Part 2 for an ffmpeg without it.
std::vector<EncoderCandidate> compress_sets_with_bitrate(const std::string& rate) {
    return {
        {"-c:v", "libx264", "-b:v", rate, "-preset", "veryfast", "-pix_fmt", "yuv420p"},
        {"-c:v", "mpeg4", "-b:v", rate, "-pix_fmt", "yuv420p"},
    };
}

const std::vector<EncoderCandidate> k_compress_quality_sets{
    {"-c:v", "libx264", "-crf", "28", "-preset", "veryfast", "-pix_fmt", "yuv420p"},
    {"-c:v", "mpeg4", "-q:v", "3", "-pix_fmt", "yuv420p"},
};

// A stream copy keeps every packet as it is, so it is sound only when the
// inputs agree on more than their codecs: clips of different sizes or sound
// formats copied together gave files far longer than their inputs, or lost
// the second clip, and still counted as saved.
constexpr double k_copy_length_slack_seconds = 0.5;
constexpr double k_copy_length_slack_share = 0.02;

bool quotable_in_list(const std::string& arg) { return arg.find_first_of("\r\n") == std::string::npos; }

bool same_streams(const StreamCodecs& a, const StreamCodecs& b) {
    return a.video == b.video && a.audio == b.audio && a.width == b.width && a.height == b.height &&
           a.sample_rate == b.sample_rate && a.channel_layout == b.channel_layout;
}

// Total length of the inputs when a copy may be tried, else nothing.
std::optional<double> copyable_length(const std::vector<fs::path>& inputs, const std::vector<StreamCodecs>& probes) {
    if (probes.empty() || probes.size() != inputs.size()) return std::nullopt;
    const StreamCodecs& first = probes.front();
    if (!check_stream_copy_allowed("MP4", first.video, first.audio)) return std::nullopt;
    double total = 0;
    for (std::size_t i = 0; i < inputs.size(); ++i) {
        if (!same_streams(first, probes[i]) || !probes[i].duration) return std::nullopt;
        if (!quotable_in_list(ffmpeg_path_arg(inputs[i]))) return std::nullopt;
        total += *probes[i].duration;
    }
    return total;
}

// An ISO base media file (MP4, MOV, 3GP) opens with its "ftyp" box. Any
// other file, or one that cannot be read here, answers no.
bool opens_with_ftyp_box(const fs::path& file) {
    int fd;
    do fd = ::open(file.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    while (fd < 0 && errno == EINTR);
    if (fd < 0) return false;
    struct stat st {};
    char head[8];
    ssize_t got = -1;
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) {
        do got = ::pread(fd, head, sizeof head, 0);
        while (got < 0 && errno == EINTR);
    }
    ::close(fd);
    return got == ssize_t(sizeof head) && std::memcmp(head + 4, "ftyp", 4) == 0;
}

// An MP4 or MOV clip keeps all that the copy is decided on (codecs, picture
// size, sample rate and channels, length) in its header, so ffmpeg describes
// it without decoding a frame: that decoding was most of what describing
// ten clips cost. The list's own input is opened as always, so the copy is
// the same. Other containers are described in full: Matroska, for one, names
// a channel count in its header where the decoded sound names the layout.
void describe_from_header_if_iso(const fs::path& input, Args& args) {
    if (opens_with_ftyp_box(input)) args.insert(args.end(), {"-probesize", "32", "-analyzeduration", "0"});
}

// The clips' description, from a run of their own that opens each clip as
// an input and has no output: ffmpeg lists them and exits. A clip it could
// not open ends the list early, and then there is no description at all.
std::vector<StreamCodecs> describe_clips(const JoinRequest& request) {
    Args args{"-hide_banner", "-nostdin", "-loglevel", "info"};
    for (const fs::path& input : request.inputs) {
        describe_from_header_if_iso(input, args);
        args.insert(args.end(), {"-i", ffmpeg_path_arg(input)});
    }
    auto described = run_ffmpeg_captured(request.ffmpeg, args, ChildOutput::discard);
    if (!described) return {};
    std::vector<StreamCodecs> clips = read_inputs_from_description(described->err);
    if (clips.size() != request.inputs.size()) clips.clear();
    return clips;
}

// Total length of the inputs when their headers settle that a copy may be
// tried: MP4 or MOV clips whose picture and sound descriptions agree byte
// for byte, with one picture track and at most one sound track (so that
// ffmpeg's first of each is that track). Anything else is left to ffmpeg's
// own description of the clips.
std::optional<double> copyable_length_from_headers(const std::vector<fs::path>& inputs) {
    std::optional<IsoClipHeader> first;
    double total = 0;
    for (const fs::path& input : inputs) {
        std::optional<IsoClipHeader> header = read_iso_clip_header(input);
        if (!header || header->video_tracks != 1 || header->audio_tracks > 1 || !(header->duration > 0))
            return std::nullopt;
        if (!quotable_in_list(ffmpeg_path_arg(input))) return std::nullopt;
        if (!first) {
            if (!check_stream_copy_allowed("MP4", header->video, header->audio)) return std::nullopt;
            first = header;
        } else if (header->video_description != first->video_description ||
                   header->audio_description != first->audio_description) {
            return std::nullopt;
        }
        total += header->duration;
    }
    return total;
}

// The copy of the list, counted as done only with the length its inputs
// add up to; `copyable` (when given) sees ffmpeg's description of the list
// and may stop the run, and answers the expected length meanwhile.
Status copy_list(const JoinRequest& request, const fs::path& temp, std::optional<double>& expected_length,
                 const InputsDescribed& copyable) {
    // The list may only name media: the concat demuxer opens each entry
    // under this same whitelist.
    Args args;
    args.insert(args.end(), {"-format_whitelist", "concat," + std::string(k_ffmpeg_input_formats), "-f", "concat",
                             "-safe", "0", "-i", ffmpeg_path_arg(request.list_file), "-map", "0:v:0", "-map", "0:a:0?",
                             "-c", "copy", "-movflags", "+faststart"});
    auto length = CV_TRY(run_ffmpeg_watched(request.ffmpeg, with_output(args, "mp4", temp), {}, copyable));
    CV_TRY(require_written_output(temp));
    const double slack = k_copy_length_slack_seconds + k_copy_length_slack_share * expected_length.value_or(0);
    if (!expected_length || !length || std::abs(*length - *expected_length) > slack)
        return error("the copied join has the wrong length");
    return {};
}

// Clips whose headers agree are copied at once. Otherwise the copy of the
// list starts at once, while another run describes the clips: describing
// them first cost as much as a third of the copy. The copy's run waits for
// that description as soon as it turns to its output; `probes` gets it, and
// when it forbids the copy the run is stopped (ffmpeg may have written some
// of it meanwhile). Starting ffmpeg for that description took longer than
// the whole copy of ten short clips, so a header that settles it comes
// first.
Status copy_join(const JoinRequest& request, const fs::path& temp, std::vector<StreamCodecs>& probes) {
    std::optional<double> expected_length = copyable_length_from_headers(request.inputs);
    if (expected_length) return copy_list(request, temp, expected_length, {});
    // Run here when no thread can be had.
    std::future<std::vector<StreamCodecs>> described =
        std::async(std::launch::async | std::launch::deferred, describe_clips, std::cref(request));
    const InputsDescribed copyable = [&](std::string_view) {
        probes = described.get();
        expected_length = copyable_length(request.inputs, probes);
        return expected_length.has_value();
    };
    return copy_list(request, temp, expected_length, copyable);
}

Status reencode_join(const JoinRequest& request, const fs::path& temp, const std::vector<StreamCodecs>& probes) {
    const bool with_sound =
        std::all_of(probes.begin(), probes.end(), [](const StreamCodecs& c) { return !c.audio.empty(); });
    Args lead;
    for (const fs::path& input : request.inputs) lead.insert(lead.end(), {"-i", ffmpeg_path_arg(input)});
    lead.insert(
        lead.end(),
        {"-filter_complex", build_join_filter_graph(request.inputs.size(), with_sound, probes.front()), "-map", "[v]"});
    if (with_sound) lead.insert(lead.end(), {"-map", "[a]"});
    std::vector<std::function<Status()>> tries;
    for (const EncoderCandidate& set : h264_then_mpeg4_with_aac("128k")) {
        tries.emplace_back([&, set] {
            Args args = lead;
            args.insert(args.end(), set.begin(), set.end());
            args.insert(args.end(), {"-movflags", "+faststart"});
            return run_tool_with_progress(request.ffmpeg, with_output(args, "mp4", temp), temp, request.progress);
        });
    }
    return run_first_success(tries);
}

// concat takes only segments that agree on picture size, pixel shape and
// sound format, so every clip is first brought to the first clip's: its
// picture fitted whole into the first clip's frame (even-sized, square
// pixels, the rest padded black) at the first clip's frame rate.
std::string join_picture_chain(const StreamCodecs& first) {
    if (first.width == 0 || first.height == 0) return "scale=trunc(iw/2)*2:trunc(ih/2)*2,setsar=1";
    const std::string w = std::to_string(std::max<std::uint32_t>(2, first.width / 2 * 2));
    const std::string h = std::to_string(std::max<std::uint32_t>(2, first.height / 2 * 2));
    // The fitted size follows the displayed aspect (dar), rounded to even numbers and never past the frame.
    std::string chain = "scale=w='max(2,min(" + w + ",round(" + h + "*dar/2)*2))':h='max(2,min(" + h + ",round(" + w +
                        "/dar/2)*2))',pad=" + w + ":" + h + ":(ow-iw)/2:(oh-ih)/2,setsar=1";
    if (!first.frame_rate.empty()) chain += ",fps=" + first.frame_rate;
    return chain;
}

// A layout ffmpeg names ("stereo", "5.1(side)"); "3 channels" is none.
bool is_layout_name(std::string_view layout) {
    return !layout.empty() && std::all_of(layout.begin(), layout.end(), [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.' || c == '(' || c == ')';
    });
}

// Every clip's sound at the first clip's sample rate and channel layout.
std::string join_sound_chain(const StreamCodecs& first) {
    std::string options;
    if (first.sample_rate != 0) options = "sample_rates=" + std::to_string(first.sample_rate);
    if (is_layout_name(first.channel_layout))
        options += (options.empty() ? "" : ":") + std::string("channel_layouts=") + first.channel_layout;
    return options.empty() ? "anull" : "aformat=" + options;
}

std::string join_list_name() {
    const auto since_epoch = std::chrono::system_clock::now().time_since_epoch();
    const auto ns =
        std::max<std::int64_t>(0, std::chrono::duration_cast<std::chrono::nanoseconds>(since_epoch).count());
    return ".cv-join-" + std::to_string(::getpid()) + "-" + std::to_string(ns) + ".ffconcat";
}

Error join_list_error(int errnum) { return error("join list: " + os_error_text(errnum)); }

}  // namespace

std::string compress_video_bitrate(double target_mb, double duration) {
    return format_kbps(compress_video_kbps(target_mb, duration));
}

Result<std::string> compress_video_bitrate_below(double target_mb, double duration,
                                                 std::optional<std::uintmax_t> source, bool with_sound) {
    const double kbps = compress_video_kbps(target_mb, duration);
    if (!source) return format_kbps(kbps);
    const double cap = k_compress_share_of_source * source_kbps(*source, duration) - (with_sound ? k_sound_kbps : 0);
    if (kbps <= cap) return format_kbps(kbps);
    if (cap < k_least_video_kbps) return error(refusal_text(k_refuse_not_smaller));
    return format_kbps(std::floor(cap));
}

std::vector<std::string> build_compress_args(const fs::path& input, const EncoderCandidate& set) {
    Args args{"-i", ffmpeg_path_arg(input), "-map", "0:v:0", "-map", "0:a:0?", "-vf", std::string(k_compress_scale)};
    args.insert(args.end(), set.begin(), set.end());
    args.insert(args.end(), {"-c:a", "aac", "-b:a", "128k", "-movflags", "+faststart"});
    return args;
}

Result<fs::path> compress_video_file(const CompressRequest& request) {
    auto reserved = reserve_free_output_path(request.output_folder, request.base_name, "mp4");
    if (!reserved) return reserved;
    auto private_temp = tool_output_temp_path(*reserved);
    if (!private_temp) return finish_tool_output(*reserved, std::move(private_temp).take_error());
    const fs::path temp = *private_temp;
    std::vector<EncoderCandidate> sets = k_compress_quality_sets;
    if (request.target_mb) {
        const StreamCodecs source = probe_stream_codecs(request.ffmpeg, request.input);
        if (!source.duration) return finish_tool_output(*reserved, error(refusal_text(k_refuse_video_duration)));
        auto rate = compress_video_bitrate_below(*request.target_mb, *source.duration, source_bytes(request.input),
                                                 !source.audio.empty());
        if (!rate) return finish_tool_output(*reserved, std::move(rate).take_error());
        sets = compress_sets_with_bitrate(*rate);
    }
    std::vector<std::function<Status()>> tries;
    for (const EncoderCandidate& set : sets) {
        tries.emplace_back([&, set] {
            return run_tool_with_progress(request.ffmpeg,
                                          with_output(build_compress_args(request.input, set), "mp4", temp), temp,
                                          request.progress);
        });
    }
    Status encoded = run_first_success(tries);
    if (encoded) encoded = require_smaller_output(temp, request.input);
    return finish_tool_output(*reserved, std::move(encoded));
}

std::string build_join_list(const std::vector<fs::path>& inputs) {
    std::string list;
    for (const fs::path& input : inputs) {
        const std::string arg = ffmpeg_path_arg(input);
        if (!quotable_in_list(arg)) continue;
        list += "file '";
        for (char c : arg) {
            if (c == '\'')
                list += "'\\''";
            else
                list += c;
        }
        list += "'\n";
    }
    return list;
}

Result<fs::path> write_join_list(const fs::path& folder, const std::vector<fs::path>& inputs) {
    const fs::path path = folder / join_list_name();
    const std::string text = build_join_list(inputs);
    int fd;
    do fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    while (fd < 0 && errno == EINTR);
    if (fd < 0) return join_list_error(errno);
    std::size_t done = 0;
    int failure = 0;
    while (done < text.size()) {
        const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            failure = n < 0 ? errno : EIO;
            break;
        }
        done += std::size_t(n);
    }
    if (::close(fd) != 0 && failure == 0) failure = errno;
    if (failure != 0) {
        // A list written part-way is no use to anyone: it goes too.
        ::unlink(path.c_str());
        return join_list_error(failure);
    }
    return path;
}

std::string build_join_filter_graph(std::size_t inputs, bool with_sound, const StreamCodecs& first) {
    const std::string picture = join_picture_chain(first), sound = join_sound_chain(first);
    std::string graph, segments;
    for (std::size_t i = 0; i < inputs; ++i) {
        const std::string n = std::to_string(i);
        graph += "[" + n + ":v:0]" + picture + "[v" + n + "];";
        segments += "[v" + n + "]";
        if (!with_sound) continue;
        graph += "[" + n + ":a:0]" + sound + "[a" + n + "];";
        segments += "[a" + n + "]";
    }
    graph += segments + "concat=n=" + std::to_string(inputs) + ":v=1:a=" + (with_sound ? "1" : "0");
    return graph + (with_sound ? "[v][a]" : "[v]");
}

Result<fs::path> join_video_files(const JoinRequest& request) {
    auto reserved = reserve_free_output_path(request.output_folder, request.base_name, "mp4");
    if (!reserved) return reserved;
    auto private_temp = tool_output_temp_path(*reserved);
    if (!private_temp) return finish_tool_output(*reserved, std::move(private_temp).take_error());
    const fs::path temp = *private_temp;
    std::vector<StreamCodecs> probes;
    // A refused or failed copy is never shown: the re-encode follows.
    if (copy_join(request, temp, probes)) return finish_tool_output(*reserved, {});
    // Nothing of a stopped or refused copy may pass for the re-encode's output.
    std::error_code ec;
    fs::resize_file(temp, 0, ec);
    // Without a description (a clip ffmpeg could not open), each clip is probed on its own.
    for (std::size_t i = probes.size(); i < request.inputs.size(); ++i)
        probes.push_back(probe_stream_codecs(request.ffmpeg, request.inputs[i]));
    return finish_tool_output(*reserved, reencode_join(request, temp, probes));
}

}  // namespace corvalind
