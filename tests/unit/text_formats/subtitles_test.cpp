/*
 * Checks that SRT and WebVTT text is parsed into cues and that cues are written as SRT, WebVTT or
 * plain text. Both parsers yield the same cue list, lines with a start and an end in milliseconds,
 * so one format can be read and the other written. The tests go from single timestamps through
 * whole files to round trips that must match byte for byte.
 */
#include "text_formats/subtitles.hpp"

#include <gtest/gtest.h>

namespace corvalind {
namespace {

// Two or three fields are needed, and minutes and seconds may pass 59: 75 minutes, 99 seconds and
// .1 make 4599100 ms. A fraction is padded or cut to three digits, so .5 is 500 and ,23456 is 234.
// Ten digits in a field are refused even when the value is 1.
TEST(Subtitles, Timestamps) {
    struct Case {
        const char* text;
        std::optional<std::uint64_t> ms;
    } cases[] = {
        {"00:01.5", 1500},
        {"1:02:03,004", 3723004},
        {"00:00:01", 1000},
        {"00:00:01,23456", 1234},
        {"00:00:01,", 1000},
        {" \t00:75:99.1 ", 75 * 60000 + 99000 + 100},
        {"999999999:00", 999999999ull * 60000},
        {"1.5", std::nullopt},
        {"00:00:01,5a", std::nullopt},
        {"00:-1:00", std::nullopt},
        {"1:2:3:4", std::nullopt},
        {"0000000001:00", std::nullopt},
        {"00::01", std::nullopt},
        {"00: 01", std::nullopt},
        {"", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(parse_subtitle_timestamp_ms(c.text), c.ms);
    }
}

TEST(Subtitles, SrtBlocksMakeCues) {
    // Five blocks, three cues: the preamble has no timing line and block 9 has an unreadable end
    // time. A missing counter does no harm, and a timing line without text still makes a cue.
    const SubtitleCues cues = parse_srt_cues(
        "preamble text\r\n\r\n7\r\n00:00:01,000 --> 00:00:02,000 X:1\r\nHi\r\n  spaced  \r\n\r\n\r\n"
        "00:00:03,000 --> 00:00:04,000\r\nno counter\r\n\r\n9\r\n00:00:05,000 --> bad\r\nskipped\r\n\r\n"
        "00:00:06,000 --> 00:00:07,000\r\n");
    ASSERT_EQ(cues.size(), 3u);
    EXPECT_EQ(cues[0].lines, (std::vector<std::string>{"Hi", "  spaced  "}));
    EXPECT_EQ(cues[0].start_ms, 1000u);
    EXPECT_EQ(cues[0].end_ms, 2000u);
    EXPECT_EQ(cues[1].lines, std::vector<std::string>{"no counter"});
    EXPECT_TRUE(cues[2].lines.empty());
    EXPECT_EQ(write_srt_text({cues[2]}), "1\n00:00:06,000 --> 00:00:07,000\n\n");
}

TEST(Subtitles, WebVttHeadersNotesAndIdentifiers) {
    EXPECT_FALSE(parse_vtt_cues("WEBVTTX\n\n00:01.000 --> 00:02.000\nx\n"));
    EXPECT_FALSE(parse_vtt_cues("00:01.000 --> 00:02.000\nx\n"));
    EXPECT_FALSE(parse_vtt_cues(""));
    // The header block runs to the first blank line, so this timing line belongs to it. The parse
    // succeeds with no cues, unlike the refusals above.
    EXPECT_EQ(parse_vtt_cues("WEBVTT\n00:01.000 --> 00:02.000\nno blank line after the header\n")->size(), 0u);
    const auto cues = parse_vtt_cues(
        "WEBVTT\tA title\nKind: captions\n\nNOTE a comment\nstill the note\n\nSTYLE\n::cue { color: red }\n\n"
        "REGION\nid:fred\n\nintro\n00:00:01.000 --> 00:00:02.500 align:start\nHello\n\n"
        "00:02.500 --> 00:04.000\nWorld\n");
    ASSERT_TRUE(cues);
    ASSERT_EQ(cues->size(), 2u);
    EXPECT_EQ(write_srt_text(*cues),
              "1\n00:00:01,000 --> 00:00:02,500\nHello\n\n2\n00:00:02,500 --> 00:00:04,000\nWorld\n");
}

TEST(Subtitles, WritersAndByteExactRoundTrips) {
    const SubtitleCues one{{{"A", "B"}, 3723004, 3724000}};
    EXPECT_EQ(write_srt_text(one), "1\n01:02:03,004 --> 01:02:04,000\nA\nB\n");
    EXPECT_EQ(write_vtt_text(one), "WEBVTT\n\n01:02:03.004 --> 01:02:04.000\nA\nB\n");
    EXPECT_EQ(write_subtitle_plain_text(one), "A\nB\n");
    // 360000000 ms is 100 hours; the hour field grows to three digits instead of wrapping.
    EXPECT_EQ(write_srt_text({{{"x"}, 360000000, 360000001}}), "1\n100:00:00,000 --> 100:00:00,001\nx\n");

    // Already in the form the writer produces, with counters from 1, LF line ends and one blank
    // line between cues; otherwise the round trips couldn't be exact.
    const std::string srt =
        "1\n00:00:01,000 --> 00:00:02,000\nFirst line\nsecond line\n\n2\n00:01:00,250 --> 00:01:03,000\n"
        "  indented  \n\n3\n10:00:00,000 --> 10:00:00,999\n\xC3\xA9t\xC3\xA9 \xE2\x82\xAC\n";
    const std::string vtt =
        "WEBVTT\n\n00:00:01.000 --> 00:00:02.000\nFirst line\nsecond line\n\n00:01:00.250 --> 00:01:03.000\n"
        "  indented  \n\n10:00:00.000 --> 10:00:00.999\n\xC3\xA9t\xC3\xA9 \xE2\x82\xAC\n";
    EXPECT_EQ(write_srt_text(parse_srt_cues(srt)), srt);
    EXPECT_EQ(write_vtt_text(parse_srt_cues(srt)), vtt);
    EXPECT_EQ(write_vtt_text(*parse_vtt_cues(vtt)), vtt);
    EXPECT_EQ(write_srt_text(*parse_vtt_cues(write_vtt_text(parse_srt_cues(srt)))), srt);
    EXPECT_EQ(write_subtitle_plain_text(parse_srt_cues(srt)),
              "First line\nsecond line\n  indented  \n\xC3\xA9t\xC3\xA9 \xE2\x82\xAC\n");
}

TEST(Subtitles, BlocksIgnoreRunsOfBlankLines) {
    // The line of a space and a tab counts as blank, so it separates the blocks like an empty one.
    const auto blocks = split_line_blocks("\n\na\nb\n \t\n\n\nc\n");
    ASSERT_EQ(blocks.size(), 2u);
    EXPECT_EQ(blocks[0], (LineBlock{"a", "b"}));
    EXPECT_EQ(blocks[1], LineBlock{"c"});
}

}  // namespace
}  // namespace corvalind
