/*
 * Feeds whole, cut and broken UTF-8 to the code point reader and to the white space helpers built
 * for such text. Broken bytes must neither stall the reader nor be trimmed away.
 */
#include "base/unicode_text.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace corvalind {
namespace {

std::vector<char32_t> code_points(std::string_view text) {
    std::vector<char32_t> out;
    for (std::size_t i = 0; i < text.size();) {
        // Each call has to move i forward by at least one byte, or this loop would not end.
        const std::size_t before = i;
        out.push_back(next_code_point(text, i));
        EXPECT_GT(i, before);
        EXPECT_LE(i, text.size());
    }
    return out;
}

TEST(NextCodePoint, StepsOverAnyBytesWithoutPassingTheEnd) {
    struct Case {
        std::string bytes;
        std::vector<char32_t> expected;
    };
    // A broken sequence costs one U+FFFD per byte: after E2 fails, 82 is read again as a lone
    // continuation byte.
    const Case cases[] = {
        {"a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80", {U'a', 0xE9, 0x20AC, 0x1F600}},
        {"\x8A", {0xFFFD}},  // a lone continuation byte
        {"\xE2\x82", {0xFFFD, 0xFFFD}},  // cut three-byte sequence
        {"x\xF0\x9F\x98", {U'x', 0xFFFD, 0xFFFD, 0xFFFD}},
        {"\xC3"
         "a",
         {0xFFFD, U'a'}},  // lead byte followed by no continuation
        {"\xFF\xF8", {0xFFFD, 0xFFFD}},
    };
    for (const Case& c : cases) EXPECT_EQ(code_points(c.bytes), c.expected) << c.bytes.size();
}

TEST(TrimWhiteSpace, ToleratesBrokenText) {
    EXPECT_EQ(trim_start_white_space("\x8A"), "\x8A");
    EXPECT_EQ(trim_start_white_space(" \xE2\x80"), "\xE2\x80");
    // C2 A0 is the no-break space and goes with the plain one; the cut E2 at the end stays.
    EXPECT_EQ(trim_white_space("\xC2\xA0 x\x8A \xE2"), "x\x8A \xE2");
    EXPECT_FALSE(is_blank_text("\xE3"));
    EXPECT_TRUE(is_blank_text("\xE3\x80\x80 \t"));
}

}  // namespace
}  // namespace corvalind
