/*
 * Learns what a media file holds by running ffmpeg with an input and no output, then reading the
 * text it prints. The parsers take plain text, so they serve both a probe of one file and the
 * description of a run with several inputs, which is first cut into one section per input. They
 * share a line walker that stops once its callback has what it wants, so the first matching line
 * decides. Whatever is not found stays empty, zero or absent, and the copy check treats an empty
 * video codec as a refusal.
 */
#include "media/media_probes.hpp"

#include "base/numbers.hpp"
#include "base/text_case.hpp"
#include "media/ffmpeg_runner.hpp"
#include "media/ffmpeg_text.hpp"

#include <algorithm>
#include <array>
#include <thread>
#include <vector>

namespace corvalind {
namespace {

// ffmpeg's description of the input on its error output, lossily decoded.
std::optional<std::string> describe_input(const std::filesystem::path& ffmpeg, const std::filesystem::path& file,
                                          std::optional<std::chrono::milliseconds> limit) {
    // Without a limit the deadline stays empty and the run may take as long as it needs.
    std::optional<Deadline> deadline;
    if (limit) deadline = std::chrono::steady_clock::now() + *limit;
    // No output file: ffmpeg lists the streams and exits with an error code.
    auto cap =
        run_ffmpeg_captured(ffmpeg, {"-hide_banner", "-i", ffmpeg_path_arg(file)}, ChildOutput::discard, deadline);
    // The exit code is not examined, because a good description also ends in an error code; what
    // counts is whether output was captured.
    if (!cap) return std::nullopt;
    return decode_utf8_lossy(cap->err);
}

// Hands over each line without its LF or CRLF until `on_line` returns true. A last line without a
// line end is included, and empty text gives one empty line.
template <class OnLine>
void for_each_line(std::string_view text, OnLine&& on_line) {
    while (true) {
        std::size_t nl = text.find('\n');
        std::string_view line = text.substr(0, nl);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        if (on_line(line)) return;
        if (nl == std::string_view::npos) return;
        text.remove_prefix(nl + 1);
    }
}

// Each line overwrites `seconds`, and the walk stops at the first that parses, so a later input's
// duration cannot replace it.
std::optional<double> first_duration(std::string_view text) {
    std::optional<double> seconds;
    for_each_line(text, [&](std::string_view line) {
        seconds = parse_ffmpeg_duration_line(line);
        return seconds.has_value();
    });
    return seconds;
}

// Ends a codec word at a space, comma or bracket: "h264 (High)" gives "h264".
bool is_codec_char(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

struct CopyRule {
    std::string_view target;
    bool any_video;  // MKV takes every codec
};
constexpr std::array<CopyRule, 3> k_copy_rules{{{"MKV", true}, {"MP4", false}, {"MOV", false}}};
constexpr std::array<std::string_view, 2> k_mp4_copy_video{"h264", "hevc"};
// The empty entry lets a silent clip be copied. The video list has none, so a file without video
// is not.
constexpr std::array<std::string_view, 3> k_mp4_copy_audio{"", "aac", "mp3"};

template <class List>
bool contains(const List& list, std::string_view v) {
    for (auto item : list)
        if (item == v) return true;
    return false;
}

// The first line holding `marker`, from just after the marker.
std::optional<std::string_view> stream_line_after(std::string_view text, std::string_view marker) {
    // The answer is a view into `text`, which must outlive it.
    std::optional<std::string_view> found;
    for_each_line(text, [&](std::string_view line) {
        std::size_t at = line.find(marker);
        if (at == std::string_view::npos) return false;
        found = line.substr(at + marker.size());
        return true;
    });
    return found;
}

// The comma-separated fields of a stream line, trimmed; commas inside
// parentheses or brackets ("yuv420p(tv, bt709)") do not separate.
std::vector<std::string_view> stream_fields(std::string_view rest) {
    std::vector<std::string_view> fields;
    int depth = 0;
    std::size_t start = 0;
    // Runs one step past the end and treats that position as a comma, so the last field is stored
    // too. "h264 (High), yuv420p(tv, bt709), 25 fps" gives three fields.
    for (std::size_t i = 0; i <= rest.size(); ++i) {
        const char c = i < rest.size() ? rest[i] : ',';
        if (c == '(' || c == '[')
            ++depth;
        else if ((c == ')' || c == ']') && depth > 0)
            --depth;
        else if (c == ',' && depth == 0) {
            fields.push_back(trim_white(rest.substr(start, i - start)));
            start = i + 1;
        }
    }
    return fields;
}

std::optional<std::uint32_t> parse_count(std::string_view digits) {
    // Nine digits are at most 999999999, which fits 32 bits, so the cast below loses nothing.
    const auto n = parse_digits_of_length_up_to(digits, 9);
    if (!n) return std::nullopt;
    return std::uint32_t(*n);
}

// Digits with at most one point inside them ("25", "29.97"); ffmpeg's "1k" form is left out.
bool is_decimal_rate(std::string_view text) {
    const std::size_t point = text.find('.');
    const auto digits = [](std::string_view part) {
        return !part.empty() && std::all_of(part.begin(), part.end(), [](char c) { return c >= '0' && c <= '9'; });
    };
    if (point == std::string_view::npos) return digits(text);
    // A second point lands in the right-hand part and fails the digit test, so "1.2.3" is refused,
    // as are ".5" and "25.".
    return digits(text.substr(0, point)) && digits(text.substr(point + 1));
}

}  // namespace

void read_stream_details_from_probe(std::string_view probe_text, StreamCodecs& codecs) {
    if (auto video = stream_line_after(probe_text, "Video:")) {
        // The size is the field whose first word is WIDTHxHEIGHT ("320x240 [SAR 1:1 DAR 4:3]"), the rate the
        // field "25 fps" or "29.97 fps".
        for (std::string_view field : stream_fields(*video)) {
            // The four characters cut off are " fps"; the first field that fits is kept.
            if (codecs.frame_rate.empty() && field.ends_with(" fps") &&
                is_decimal_rate(field.substr(0, field.size() - 4)))
                codecs.frame_rate = field.substr(0, field.size() - 4);
            // Once the size is known the loop still goes on, since the rate may stand in a later
            // field.
            if (codecs.width != 0) continue;
            std::string_view word = field.substr(0, field.find(' '));
            std::size_t x = word.find('x');
            if (x == std::string_view::npos) continue;
            auto w = parse_count(word.substr(0, x));
            auto h = parse_count(word.substr(x + 1));
            // Zero means "not found" in `codecs`, so a size with a zero side is passed over and
            // the search continues.
            if (!w || !h || *w == 0 || *h == 0) continue;
            codecs.width = *w;
            codecs.height = *h;
        }
    }
    if (auto audio = stream_line_after(probe_text, "Audio:")) {
        // "44100 Hz" and, in the field after it, the channel layout.
        const auto fields = stream_fields(*audio);
        for (std::size_t i = 0; i < fields.size(); ++i) {
            if (!fields[i].ends_with(" Hz")) continue;
            auto rate = parse_count(fields[i].substr(0, fields[i].size() - 3));
            if (!rate) continue;
            codecs.sample_rate = *rate;
            // "44100 Hz, stereo, fltp" gives 44100 and "stereo". If the rate is the last field,
            // the layout is left as it was.
            if (i + 1 < fields.size()) codecs.channel_layout = fields[i + 1];
            break;
        }
    }
}

std::string find_stream_codec_in_probe(std::string_view probe_text, std::string_view marker) {
    std::string codec;
    for_each_line(probe_text, [&](std::string_view line) {
        std::size_t at = line.find(marker);
        if (at == std::string_view::npos) return false;
        std::string_view rest = line.substr(at + marker.size());
        // If only blanks follow the marker the search gives npos; the clamp turns that into an
        // empty rest, where substr would throw.
        rest = rest.substr(std::min(rest.find_first_not_of(" \t\n\r\v\f"), rest.size()));
        for (char c : rest) {
            if (!is_codec_char(c)) break;
            codec += ascii_lower(c);
        }
        // Stops at the first line with the marker even when no codec word followed it, so a later
        // stream is never reported in its place.
        return true;
    });
    return codec;
}

StreamCodecs read_stream_codecs_from_probe(std::string_view probe_text) {
    StreamCodecs codecs;
    codecs.video = find_stream_codec_in_probe(probe_text, "Video:");
    codecs.audio = find_stream_codec_in_probe(probe_text, "Audio:");
    read_stream_details_from_probe(probe_text, codecs);
    codecs.duration = first_duration(probe_text);
    return codecs;
}

std::vector<StreamCodecs> read_inputs_from_description(std::string_view description) {
    // Each input's own lines, without the messages that ffmpeg's parts log
    // while the next input is opened ("[mov,mp4,… @ 0x…] Could not find codec
    // parameters for stream 0 (Video: h264 …)"): they name another clip's
    // streams.
    std::vector<std::string> sections;
    for_each_line(description, [&](std::string_view line) {
        // The output's stream lines carry the same markers, so reading on would add them to the
        // last input's section.
        if (line.starts_with("Output #") || line.starts_with("Stream mapping:")) return true;
        // The section is opened before the line is appended, so the "Input #" line belongs to it;
        // lines before the first input are dropped.
        if (line.starts_with("Input #")) sections.emplace_back();
        if (!sections.empty() && !line.starts_with("[")) sections.back().append(line).push_back('\n');
        return false;
    });
    std::vector<StreamCodecs> inputs;
    for (const std::string& section : sections) inputs.push_back(read_stream_codecs_from_probe(section));
    return inputs;
}

StreamCodecs probe_stream_codecs(const std::filesystem::path& ffmpeg, const std::filesystem::path& file) {
    auto text = describe_input(ffmpeg, file, std::nullopt);
    // Empty codecs fail the copy check for every target, so a failed probe leads to a re-encode.
    if (!text) return {};
    return read_stream_codecs_from_probe(*text);
}

// H.264 with Opus sound may be copied to MKV but not to MP4 or MOV. A target without a rule is
// refused.
bool check_stream_copy_allowed(std::string_view target, std::string_view video, std::string_view audio) {
    for (const CopyRule& rule : k_copy_rules) {
        if (rule.target != target) continue;
        if (rule.any_video) return !video.empty();
        return contains(k_mp4_copy_video, video) && contains(k_mp4_copy_audio, audio);
    }
    return false;
}

std::optional<double> probe_media_duration(const std::filesystem::path& ffmpeg, const std::filesystem::path& file,
                                           std::optional<std::chrono::milliseconds> limit) {
    // A duration line that is missing and a run that gave no text look the same to the caller.
    auto text = describe_input(ffmpeg, file, limit);
    if (!text) return std::nullopt;
    return first_duration(*text);
}

}  // namespace corvalind
