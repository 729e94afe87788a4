/*
 * Runs the file readers against real entries in a temporary folder: full and empty files, a
 * folder, a pipe, a link and absent paths. One reader reports an outcome with an error number, one
 * a result with the system's error text, and one only the content or nothing. For all three the
 * cap is inclusive: five bytes pass a cap of 5 and are turned down at 4.
 */
#include "base/regular_file.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdint>
#include <string>
#include <vector>

#include "support/temp_dir.hpp"

namespace corvalind {
namespace {

using testing::TempDir;

TEST(RegularFile, WholeFileReadTellsMissingFromUnreadable) {
    TempDir dir;
    dir.write("five.txt", "hello");
    dir.write("empty.txt", "");
    std::filesystem::create_directory(dir / "folder");
    // Nothing ever opens this pipe for writing, so a reader that opened it in blocking mode would
    // hang the test.
    ASSERT_EQ(::mkfifo((dir / "pipe").c_str(), 0600), 0);
    struct Case {
        const char* name;
        std::uint64_t cap;
        FileRead outcome;
        int err;  // checked unless Read or TooLarge
        const char* bytes;
    } cases[] = {
        {"five.txt", 5, FileRead::Read, 0, "hello"},
        {"empty.txt", 5, FileRead::Read, 0, ""},
        {"five.txt", 4, FileRead::TooLarge, 0, ""},
        {"absent.txt", 5, FileRead::Missing, ENOENT, ""},
        {"five.txt/inside", 5, FileRead::Missing, ENOTDIR, ""},
        {"folder", 5, FileRead::OpenFailed, EISDIR, ""},
        {"pipe", 5, FileRead::OpenFailed, k_not_a_regular_file, ""},  // refused, never waited on
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Both outputs start with old content, which shows that a failed or oversized read leaves
        // them empty instead of untouched.
        std::string text = "stale";
        std::vector<std::uint8_t> bytes{1, 2};
        int err = 0, byte_err = 0;
        // The string and the byte vector forms run on the same row and must agree on outcome,
        // content and error number.
        EXPECT_EQ(read_whole_regular_file(dir / c.name, c.cap, text, err), c.outcome);
        EXPECT_EQ(read_whole_regular_file(dir / c.name, c.cap, bytes, byte_err), c.outcome);
        EXPECT_EQ(text, c.bytes);
        EXPECT_EQ(std::string(bytes.begin(), bytes.end()), c.bytes);
        if (c.outcome != FileRead::Read && c.outcome != FileRead::TooLarge) {
            EXPECT_EQ(err, c.err);
            EXPECT_EQ(byte_err, c.err);
        }
    }
}

TEST(RegularFile, BytesResultCarriesTheSystemsText) {
    TempDir dir;
    dir.write("five.txt", "hello");
    auto read = read_regular_file_bytes(dir / "five.txt", 5);
    ASSERT_TRUE(read) << read.error();
    EXPECT_EQ(std::string(read->begin(), read->end()), "hello");
    // Going over the cap is reported as EFBIG, so callers get a system text for it just as for a
    // missing file.
    EXPECT_EQ(read_regular_file_bytes(dir / "five.txt", 4).error(), os_error_text(EFBIG));
    EXPECT_EQ(read_regular_file_bytes(dir / "absent", 4).error(), os_error_text(ENOENT));
}

}  // namespace
}  // namespace corvalind

namespace corvalind {
namespace {

TEST(RegularFile, SmallFileOfTheProgramsOwn) {
    testing::TempDir dir;
    dir.write("five.txt", "hello");
    dir.write("empty.txt", "");
    std::filesystem::create_directory(dir / "folder");
    // The target would fit the cap of 5 used for this row, so an empty result can only come from
    // the link itself.
    std::filesystem::create_symlink(dir / "five.txt", dir / "link");
    ASSERT_EQ(::mkfifo((dir / "pipe").c_str(), 0600), 0);
    struct Case {
        const char* name;
        std::uint64_t cap;
        // Nothing and an empty string are different answers: the empty file under a cap of 0 still
        // gives "".
        std::optional<std::string> expected;
    } cases[] = {
        {"five.txt", 5, "hello"},        {"empty.txt", 0, ""},
        {"five.txt", 4, std::nullopt},  // larger than the cap: none, not a cut-off start
        {"absent.txt", 5, std::nullopt}, {"folder", 5, std::nullopt},
        {"link", 5, std::nullopt},  // never followed
        {"pipe", 5, std::nullopt},  // refused, never waited on
    };
    for (const Case& c : cases) EXPECT_EQ(read_small_file(dir / c.name, c.cap), c.expected) << c.name;
}

}  // namespace
}  // namespace corvalind
