/*
 * Converts subtitles between SRT and VTT, or to plain text, with a list of cues in the middle.
 * convert_subtitle_document decodes the file and picks a parser by extension; the parser
 * normalizes newlines, cuts the text into lines and the lines into blocks, and parse_cue_block
 * turns a block into at most one cue. A writer from k_subtitle_outputs then makes the new text.
 * Lines are views into the normalized text, which has to outlive them; a cue keeps copies.
 */
#include "text_formats/subtitles.hpp"

#include <cstdio>

#include "base/file_names.hpp"
#include "base/numbers.hpp"
#include "base/output_files.hpp"
#include "base/unicode_text.hpp"
#include "text_formats/document_conversions.hpp"
#include "text_formats/text_reading.hpp"

namespace corvalind {
namespace {

// Answers at least one line, so parse_vtt_cues may read lines[0] even for an empty text; a text
// ending in LF has an empty last line.
std::vector<std::string_view> split_lines(std::string_view text) {
    std::vector<std::string_view> lines;
    std::size_t start = 0;
    for (;;) {
        const std::size_t end = text.find('\n', start);
        lines.push_back(text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start));
        if (end == std::string_view::npos) return lines;
        start = end + 1;
    }
}

// Any run of blank lines ends a block, and no block is empty, which is why parse_vtt_cues may read
// block[0] unchecked.
std::vector<LineBlock> blocks_of_lines(const std::vector<std::string_view>& lines, std::size_t first) {
    std::vector<LineBlock> blocks;
    LineBlock current;
    for (std::size_t i = first; i < lines.size(); ++i) {
        if (!is_blank_text(lines[i])) {
            current.push_back(lines[i]);
        } else if (!current.empty()) {
            blocks.push_back(std::move(current));
            current.clear();
        }
    }
    if (!current.empty()) blocks.push_back(std::move(current));
    return blocks;
}

// "WORD", or "WORD" then a space or a tab and anything.
bool is_keyword_line(std::string_view line, std::string_view word) {
    if (line.substr(0, word.size()) != word) return false;
    return line.size() == word.size() || line[word.size()] == ' ' || line[word.size()] == '\t';
}

// One colon-separated field of 1 to 9 ASCII digits; advances past its colon.
std::optional<std::uint64_t> next_colon_number_field(std::string_view& rest) {
    const std::size_t colon = rest.find(':');
    const std::string_view field = rest.substr(0, colon);
    rest = colon == std::string_view::npos ? std::string_view() : rest.substr(colon + 1);
    // Nine digits keep the sum of milliseconds far inside 64 bits: 999999999 hours are about
    // 3.6e15 ms.
    return parse_digits_of_length_up_to(field, 9);
}

// Whether `line` is a timing line; fills start and end.
bool parse_timing_line(std::string_view line, std::uint64_t& start, std::uint64_t& end) {
    const std::size_t arrow = line.find("-->");
    if (arrow == std::string_view::npos) return false;
    const auto start_ms = parse_subtitle_timestamp_ms(line.substr(0, arrow));
    if (!start_ms) return false;
    // The first whitespace-separated word after the arrow; cue settings follow it.
    std::string_view after = trim_start_white_space(line.substr(arrow + 3));
    // In "00:02.500 align:start" the word is "00:02.500". The walk goes by code points, so white
    // space outside ASCII ends it too.
    std::size_t word_end = 0;
    while (word_end < after.size()) {
        std::size_t next = word_end;
        if (is_unicode_white_space(next_code_point(after, next))) break;
        word_end = next;
    }
    if (word_end == 0) return false;
    const auto end_ms = parse_subtitle_timestamp_ms(after.substr(0, word_end));
    if (!end_ms) return false;
    // Written only once both timestamps parsed, so a refused line leaves the caller's values
    // alone.
    start = *start_ms;
    end = *end_ms;
    return true;
}

// The widths are minimums, so hours may run past two digits: with a comma, 3723004 ms gives
// 01:02:03,004 and 360000000 ms gives 100:00:00,000.
void append_timestamp(std::string& out, std::uint64_t ms, char separator) {
    char buf[48];
    std::snprintf(buf, sizeof buf, "%02llu:%02llu:%02llu%c%03llu", (unsigned long long)(ms / 3600000),
                  (unsigned long long)(ms / 60000 % 60), (unsigned long long)(ms / 1000 % 60), separator,
                  (unsigned long long)(ms % 1000));
    out.append(buf);
}

void append_cue_timing_and_text(std::string& out, const SubtitleCue& cue, char separator) {
    append_timestamp(out, cue.start_ms, separator);
    out.append(" --> ");
    append_timestamp(out, cue.end_ms, separator);
    out.push_back('\n');
    for (std::size_t i = 0; i < cue.lines.size(); ++i) {
        if (i > 0) out.push_back('\n');
        out.append(cue.lines[i]);
    }
    out.push_back('\n');
}

}  // namespace

std::vector<LineBlock> split_line_blocks(std::string_view text) { return blocks_of_lines(split_lines(text), 0); }

// The timing line is the block's first line or, after a counter or an identifier, its second; that
// leading line is dropped. A block with neither adds no cue.
void parse_cue_block(const LineBlock& block, SubtitleCues& cues) {
    for (std::size_t timing = 0; timing < std::min<std::size_t>(2, block.size()); ++timing) {
        SubtitleCue cue;
        if (!parse_timing_line(block[timing], cue.start_ms, cue.end_ms)) continue;
        for (std::size_t k = timing + 1; k < block.size(); ++k) cue.lines.emplace_back(block[k]);
        cues.push_back(std::move(cue));
        return;
    }
}

// Takes H:M:S or M:S, with an optional fraction after a comma or a dot, whichever format the file
// is in. "01:02:03,5" gives 3723500 and "02:03.4567" gives 123456.
std::optional<std::uint64_t> parse_subtitle_timestamp_ms(std::string_view text) {
    text = trim_white_space(text);
    const std::size_t cut = text.find_first_of(",.");
    std::string_view main = text.substr(0, cut);
    const std::string_view fraction = cut == std::string_view::npos ? std::string_view() : text.substr(cut + 1);
    // Digits only, because the loop at the end subtracts '0' from each without a test.
    if (leading_digit_count(fraction) != fraction.size()) return std::nullopt;

    std::uint64_t fields[3];
    std::size_t count = 0;
    for (;;) {
        if (count == 3) return std::nullopt;  // a fourth field
        // Noted before the field is taken, since main is empty afterwards both for the last field
        // and for a trailing colon; "01:02:" goes on to an empty field and is refused.
        const bool last = main.find(':') == std::string_view::npos;
        const auto field = next_colon_number_field(main);
        if (!field) return std::nullopt;
        fields[count++] = *field;
        if (last) break;
    }
    if (count < 2) return std::nullopt;
    const std::uint64_t hours = count == 3 ? fields[0] : 0;
    // Indexed from the end so that both forms share these lines. Values above 59 are carried:
    // "90:00" gives 5400000, written with an hour of 01.
    const std::uint64_t minutes = fields[count - 2];
    const std::uint64_t seconds = fields[count - 1];

    std::uint64_t millis = 0;
    for (std::size_t k = 0; k < 3; ++k)
        millis = millis * 10 + (k < fraction.size() ? std::uint64_t(fraction[k] - '0') : 0);
    return hours * 3600000 + minutes * 60000 + seconds * 1000 + millis;
}

SubtitleCues parse_srt_cues(std::string_view text) {
    const std::string normalized = normalize_newlines(std::string(text));
    SubtitleCues cues;
    for (const LineBlock& block : split_line_blocks(normalized)) parse_cue_block(block, cues);
    return cues;
}

std::optional<SubtitleCues> parse_vtt_cues(std::string_view text) {
    const std::string normalized = normalize_newlines(std::string(text));
    const std::vector<std::string_view> lines = split_lines(normalized);
    if (!is_keyword_line(lines[0], "WEBVTT")) return std::nullopt;
    // The header block runs up to and including the first blank line.
    std::size_t first = 1;
    while (first < lines.size() && !is_blank_text(lines[first])) ++first;
    // Steps over the blank line; without one it lands past the end, hence the clamp below.
    ++first;
    SubtitleCues cues;
    for (const LineBlock& block : blocks_of_lines(lines, std::min(first, lines.size()))) {
        const std::string_view head = block[0];
        // Skipped before parsing, as a note whose second line looks like a timing line would
        // otherwise become a cue.
        if (is_keyword_line(head, "NOTE") || head == "STYLE" || head == "REGION") continue;
        parse_cue_block(block, cues);
    }
    return cues;
}

std::string write_srt_text(const SubtitleCues& cues) {
    std::string out;
    for (std::size_t i = 0; i < cues.size(); ++i) {
        if (i > 0) out.push_back('\n');
        // Cues are renumbered from 1, whatever counters the source had.
        out.append(std::to_string(i + 1)).push_back('\n');
        append_cue_timing_and_text(out, cues[i], ',');
    }
    return out;
}

std::string write_vtt_text(const SubtitleCues& cues) {
    std::string out = "WEBVTT\n\n";
    for (std::size_t i = 0; i < cues.size(); ++i) {
        if (i > 0) out.push_back('\n');
        append_cue_timing_and_text(out, cues[i], '.');
    }
    return out;
}

// Cue text only, with no blank line between cues.
std::string write_subtitle_plain_text(const SubtitleCues& cues) {
    std::string out;
    for (const SubtitleCue& cue : cues)
        for (const std::string& line : cue.lines) out.append(line).push_back('\n');
    return out;
}

namespace {

struct SubtitleFormat {
    std::string_view target;
    std::string_view extension;
    std::string (*write)(const SubtitleCues&);
};

constexpr SubtitleFormat k_subtitle_outputs[] = {
    {"VTT", "vtt", write_vtt_text},
    {"SRT", "srt", write_srt_text},
    {"TXT", "txt", write_subtitle_plain_text},
};

}  // namespace

Result<std::filesystem::path> convert_subtitle_document(const std::filesystem::path& source, const TargetLabel& target,
                                                        const std::filesystem::path& folder) {
    auto text = CV_TRY(read_text_file_any_encoding(source));
    const std::string extension = extension_unicode_lowered(source);
    std::optional<SubtitleCues> cues;
    // An extension other than srt is read as VTT, which fails without the WEBVTT line.
    if (extension == "srt")
        cues = parse_srt_cues(text);
    else
        cues = parse_vtt_cues(text);
    if (!cues || cues->empty()) return error(damaged_file_message(source));

    for (const SubtitleFormat& format : k_subtitle_outputs) {
        // The source's own format is passed over too, so asking for it ends in the error below the
        // loop.
        if (format.target != target.key() || format.extension == extension) continue;
        return write_output_file(folder, file_stem_or_file(source), format.extension, format.write(*cues));
    }
    return error("can't convert " + extension + " to " + target.written());
}

}  // namespace corvalind
