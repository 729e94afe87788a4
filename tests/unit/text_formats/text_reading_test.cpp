/*
 * Writes small files byte by byte into a temporary folder and checks what reading them back gives:
 * UTF-8 text whatever the encoding on disk, or a failure with its wording. Decoding and the
 * folding of line ends are separate calls, so the first test chains the two, while the edge cases
 * compare the reader's result as it is.
 */
#include "text_formats/text_reading.hpp"

#include <gtest/gtest.h>

#include "support/special_files.hpp"
#include "text_fixtures.hpp"

namespace corvalind {
namespace {

using testing::TempDir;
using testing::write_bytes;
using namespace std::string_literals;

// Works on code units, not characters: the emoji is already two surrogate units in the view, and
// each of them is written as its own byte pair.
std::string utf16(std::u16string_view text, bool big_endian, bool with_mark = true) {
    std::string out = with_mark ? (big_endian ? "\xFE\xFF" : "\xFF\xFE") : "";
    for (char16_t u : text) {
        // The euro sign U+20AC gives hi 0x20 and lo 0xAC, stored as 20 AC in big-endian order and
        // AC 20 in little-endian. Appending a braced list keeps zero bytes, which an ASCII letter
        // has as its high byte.
        const char hi = char(u >> 8), lo = char(u & 0xFF);
        if (big_endian)
            out += {hi, lo};
        else
            out += {lo, hi};
    }
    return out;
}

TEST(TextReading, EncodingsAndLineEndsReadTheSame) {
    const std::string expected = "caf\xC3\xA9 \xE2\x82\xAC \xC3\xBC\nzwei\n\xF0\x9F\x98\x80 drei\n";
    const std::u16string crlf = u"café € ü\r\nzwei\r\n😀 drei\r\n";
    const std::u16string cr = u"café € ü\rzwei\r😀 drei\r";
    // The x added in the last case is half a code unit, which the reader has to drop without
    // failing.
    struct Case {
        const char* name;
        std::string bytes;
    } cases[] = {
        {"utf-8 LF", expected},
        {"utf-8 with mark, CRLF",
         "\xEF\xBB\xBF"
         "caf\xC3\xA9 \xE2\x82\xAC \xC3\xBC\r\nzwei\r\n\xF0\x9F\x98\x80 drei\r\n"},
        {"utf-8 CR", "caf\xC3\xA9 \xE2\x82\xAC \xC3\xBC\rzwei\r\xF0\x9F\x98\x80 drei\r"},
        {"utf-16le CRLF", utf16(crlf, false)},
        {"utf-16be CR", utf16(cr, true)},
        {"utf-16le CR, odd last byte", utf16(cr, false) + "x"},
    };
    TempDir dir;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        write_bytes(dir / "in.txt", c.bytes);
        auto text = read_text_file_any_encoding(dir / "in.txt");
        ASSERT_TRUE(text) << text.error();
        EXPECT_EQ(normalize_newlines(*text), expected);
    }
}

TEST(TextReading, EdgeCasesAndFailures) {
    // Inputs with NUL bytes carry the s suffix or a length, since a plain literal would end at its
    // first NUL. Literals are split after a hex escape where the next letter, such as A or a,
    // would be taken as another hex digit.
    struct Case {
        const char* name;
        std::string bytes;
        bool ok;
        std::string expected;  // the text, or the failure
    } cases[] = {
        {"empty", "", true, ""},
        {"only the utf-8 mark", "\xEF\xBB\xBF", true, ""},
        {"only the utf-16 mark", "\xFF\xFE", true, ""},
        {"utf-16 odd byte",
         "\xFF\xFE"
         "A\0"
         "B"s,
         true, "A"},
        {"lone high surrogate",
         "\xFF\xFE"
         "\x3D\xD8"
         "A\0"s,
         false, "invalid utf-16: lone surrogate found"},
        {"lone low surrogate",
         "\xFE\xFF"
         "\xDC\x00"s,
         false, "invalid utf-16: lone surrogate found"},
        {"mark then bad utf-8",
         "\xEF\xBB\xBF"
         "ab\xC3",
         false, "Couldn't read in.txt: file is damaged."},
        {"legacy code page", "caf\xE9", false, "Couldn't read in.txt: file is damaged."},
        {"utf-16 without a mark passes as utf-8 with NULs", std::string("a\0b\0", 4), true, std::string("a\0b\0", 4)},
        {"big-endian mark whatever follows",
         "\xFE\xFF"
         "\x00\xE9\x20\xAC"s,
         true, "\xC3\xA9\xE2\x82\xAC"},
    };
    TempDir dir;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        write_bytes(dir / "in.txt", c.bytes);
        auto text = read_text_file_any_encoding(dir / "in.txt");
        ASSERT_EQ(text.ok(), c.ok) << (text ? *text : text.error());
        // One comparison serves both outcomes, as the line above has already settled which of the
        // two the case must give.
        EXPECT_EQ(text ? *text : text.error(), c.expected);
    }
    auto missing = read_text_file_any_encoding(dir / "missing.md");
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error(), "Couldn't read missing.md: No such file or directory (os error 2)");
    // The system's wording is only searched for here, not compared as a whole message.
    auto folder = read_text_file_any_encoding(dir.path());
    ASSERT_FALSE(folder);
    EXPECT_NE(folder.error().find("Is a directory"), std::string::npos) << folder.error();
}

TEST(TextReading, RefusesFifosAndDevices) {
    // A successful read is turned into a string as well, so the helper gets text in both outcomes.
    testing::expect_special_files_refused([](const std::filesystem::path& path) {
        auto text = read_text_file_any_encoding(path);
        return text ? std::string("read") : text.error();
    });
}

TEST(TextReading, NewlinesBecomeSingleLineFeeds) {
    EXPECT_EQ(normalize_newlines("a\r\nb\rc\nd"), "a\nb\nc\nd");
    // The first CR stands alone and the second belongs to the LF after it, so three characters
    // make two line ends.
    EXPECT_EQ(normalize_newlines("a\r\r\nb"), "a\n\nb");
    EXPECT_EQ(normalize_newlines("\r"), "\n");
    EXPECT_EQ(normalize_newlines("plain\ntext"), "plain\ntext");
}

}  // namespace
}  // namespace corvalind
