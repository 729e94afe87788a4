/*
 * Feeds hand-made text to the splitter and the two parsers that turn ffmpeg's output into lines
 * and numbers, with no process started. The cases fix what counts as malformed: a bad number or
 * duration gives no value instead of zero.
 */
#include "media/ffmpeg_text.hpp"
#include "media/ffmpeg_runner.hpp"

#include <gtest/gtest.h>

#include <cmath>

namespace corvalind {
namespace {

TEST(FfmpegText, SplitsLinesAcrossChunksAndKeepsTheLastUnendedLine) {
    LineSplitter splitter;
    std::vector<std::string> lines;
    auto keep = [&](std::string l) {
        lines.push_back(std::move(l));
    };
    // The CR LF pair is split between two chunks and must still end one line. The lone byte 0xFF
    // is not UTF-8 and becomes U+FFFD.
    for (std::string_view chunk : {"one\r", "\ntw", "o\n\n\xFF", "tail"}) splitter.feed(chunk, keep);
    splitter.finish(keep);
    EXPECT_EQ(lines, (std::vector<std::string>{"one", "two", "", "\xEF\xBF\xBDtail"}));
}

TEST(FfmpegText, ParsesDurationLines) {
    struct Case {
        std::string line;
        std::optional<double> seconds;
    };
    // 1:2:3:4 gives 1*3600 + 2*60 + 3 = 3723, so a fourth piece is ignored, while two pieces are
    // too few.
    for (const Case& c : std::vector<Case>{
             {"  Duration: 00:01:02.50, start: 0.000000, bitrate: 128 kb/s", 62.5},
             {"  Duration: 01:00:00.00", 3600},
             {"  Duration: N/A, start: 0.000000, bitrate: N/A", std::nullopt},
             {"  Duration: 01:02, start: 0", std::nullopt},
             {"  Duration: 1:2:3:4, start: 0", 3723},
             {"  Duration: 00: 01:02.50,", std::nullopt},  // pieces are not trimmed
             {"  Duration: 00:00:00.00, start: 0", 0},
             {"Stream #0:0: Video: h264", std::nullopt},
             {"  Duration: 0x10:00:00.00,", std::nullopt},
             {"  Duration: +00:00:01.50,", 1.5},
         }) {
        EXPECT_EQ(parse_ffmpeg_duration_line(c.line), c.seconds) << c.line;
    }
}

TEST(FfmpegText, ParsesDecimalsStrictly) {
    EXPECT_EQ(parse_floating_point("12.5"), 12.5);
    EXPECT_EQ(parse_floating_point("-3e2"), -300);
    EXPECT_EQ(parse_floating_point(".5"), 0.5);
    EXPECT_TRUE(std::isinf(*parse_floating_point("inf")));
    EXPECT_TRUE(std::isinf(*parse_floating_point("1e999")));
    // Overflow above yields infinity, but leftover characters reject the whole text.
    for (std::string_view bad : {"", " 1", "1 ", "N/A", "+-1", "1,5", "nan(1)"})
        EXPECT_EQ(parse_floating_point(bad), std::nullopt) << bad;
}

}  // namespace
}  // namespace corvalind
