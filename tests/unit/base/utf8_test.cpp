#include "base/utf8.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace corvalind {
namespace {

TEST(Utf8, DecodesInvalidUtf8AsReplacementCharacters) {
    struct Case {
        std::string in, out;
    };
    const std::string r = "\xEF\xBF\xBD";
    for (const Case& c : std::vector<Case>{
             {"caf\xC3\xA9", "caf\xC3\xA9"},
             {"a\xFF" "b", "a" + r + "b"},
             {"\xE2\x80", r},                      // truncated sequence: one replacement
             {"\xE2\x80x", r + "x"},
             {"\xED\xA0\x80", r + r + r},          // surrogate half
             {"\xC0\xAF", r + r},                  // overlong
             {"\xF0\x9F\x98\x80!", "\xF0\x9F\x98\x80!"},
             {"\xF4\x90\x80\x80", r + r + r + r},  // beyond U+10FFFF
         }) {
        EXPECT_EQ(decode_utf8_lossy(c.in), c.out) << c.in;
    }
}

}  // namespace
}  // namespace corvalind
