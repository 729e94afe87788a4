#include "base/output_journal.hpp"

#include <gtest/gtest.h>

#include "support/temp_dir.hpp"

namespace corvalind {
namespace {

using namespace std::string_literals;

TEST(OutputJournal, LinesReadBackAsWritten) {
    std::string text;
    append_journal_line(text, k_journal_placeholder, 2049, 131, "/out/a b.png");
    append_journal_line(text, k_journal_folder, 615, 7, "/out/.x\nnew\xFFline");
    EXPECT_EQ(text.substr(0, 22), "P 2049 131 12 /out/a b");
    const auto entries = parse_journal(text);
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0].kind, 'P');
    EXPECT_EQ(entries[0].dev, dev_t(2049));
    EXPECT_EQ(entries[0].ino, ino_t(131));
    EXPECT_EQ(entries[0].path, "/out/a b.png");
    EXPECT_EQ(entries[1].kind, 'D');
    EXPECT_EQ(entries[1].path, "/out/.x\nnew\xFFline");  // a path may hold any byte but NUL
}

// Reading stops at the first malformed line and keeps what stood before it.
TEST(OutputJournal, MalformedLinesEndTheReading) {
    const std::string good = "S 1 2 3 /ab\n";
    struct Case {
        std::string tail;
        std::size_t entries;
    };
    const Case cases[] = {
        {"", 1},
        {"S 1 2 3 /cd\n", 2},
        {"S 1 2 4 /cd\n", 1},  // the byte count runs past the line end
        {"S 1 2 2 /cd\n", 1},  // no line end after the counted bytes
        {"S 1 2 3 /cd", 1},  // cut off
        {"S  1 2 3 /cd\n", 1},  // an empty number
        {"S -1 2 3 /cd\n", 1},  // a sign
        {"S 1 2 +3 /cd\n", 1},
        {"Sx1 2 3 /cd\n", 1},  // no space after the kind
        {"S 11529215046068469759 2 3 /cd\n", 2},  // the largest number taken
        {"S 11529215046068469760 2 3 /cd\n", 1},  // one past it
        {"S 1 2 3 /cd\n\0"s, 2},
    };
    for (const Case& c : cases) EXPECT_EQ(parse_journal(good + c.tail).size(), c.entries) << c.tail;
}

TEST(OutputJournal, WrittenWholeAndReadBack) {
    testing::TempDir dir;
    const auto journal = dir / "outputs.journal";
    EXPECT_TRUE(read_output_journal(journal).empty());
    std::string text;
    append_journal_line(text, k_journal_sibling, 1, 2, "/out/x.partial");
    write_output_journal(journal, text);
    EXPECT_FALSE(std::filesystem::exists(journal.native() + ".new"));
    const auto entries = read_output_journal(journal);
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].path, "/out/x.partial");
    write_output_journal(journal, "");
    EXPECT_TRUE(read_output_journal(journal).empty());
}

}  // namespace
}  // namespace corvalind
