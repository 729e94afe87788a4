#pragma once
// SRT and WebVTT subtitles: both read into one list of cues, written back as
// SRT, WebVTT or bare text. Parsing is lenient: a block that makes no cue is
// skipped; only a WebVTT file without its header is refused.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace corvalind {

struct SubtitleCue {
    std::vector<std::string> lines;  // as in the file, untrimmed; may be empty
    std::uint64_t start_ms = 0;
    std::uint64_t end_ms = 0;
};

using SubtitleCues = std::vector<SubtitleCue>;

// A run of consecutive non-blank lines, pointing into the text it came from.
using LineBlock = std::vector<std::string_view>;

std::vector<LineBlock> split_line_blocks(std::string_view text);
// Appends the block's cue, when its line 1 or 2 is a readable timing line.
void parse_cue_block(const LineBlock& block, SubtitleCues& cues);
// "[h:]m:s[,.fraction]" with fields of 1 to 9 digits.
std::optional<std::uint64_t> parse_subtitle_timestamp_ms(std::string_view text);

SubtitleCues parse_srt_cues(std::string_view text);
// Nothing when the first line is not a WebVTT header.
std::optional<SubtitleCues> parse_vtt_cues(std::string_view text);

std::string write_srt_text(const SubtitleCues& cues);
std::string write_vtt_text(const SubtitleCues& cues);
std::string write_subtitle_plain_text(const SubtitleCues& cues);

}  // namespace corvalind
