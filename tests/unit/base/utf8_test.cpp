#include "base/utf8.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace corvalind {
namespace {

// The two replacement rules differ only on sequences cut short or broken
// after their first byte: one replacement for the whole part, or one per byte.
TEST(Utf8, LossyDecodersReplaceByTheirOwnRule) {
    struct Case {
        std::string in, per_subpart, per_byte;
    };
    const std::string r = "\xEF\xBF\xBD";
    for (const Case& c : std::vector<Case>{
             {"caf\xC3\xA9", "caf\xC3\xA9", "caf\xC3\xA9"},
             {"a\xFF"
              "b",
              "a" + r + "b", "a" + r + "b"},
             {"\xE2\x80", r, r + r},  // truncated sequence
             {"\xE2\x80x", r + "x", r + r + "x"},
             {"\xED\xA0\x80", r + r + r, r + r + r},  // surrogate half
             {"\xC0\xAF", r + r, r + r},  // overlong
             {"\xF0\x9F\x98\x80!", "\xF0\x9F\x98\x80!", "\xF0\x9F\x98\x80!"},
             {"\xF4\x90\x80\x80", r + r + r + r, r + r + r + r},  // beyond U+10FFFF
             {"\xF0\x9F\x98", r, r + r + r},
         }) {
        EXPECT_EQ(decode_utf8_lossy(c.in), c.per_subpart) << c.in;
        EXPECT_EQ(decode_utf8_lossy_per_byte(c.in), c.per_byte) << c.in;
    }
}

}  // namespace
}  // namespace corvalind
