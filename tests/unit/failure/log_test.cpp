#include "lib/failure/log.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <latch>
#include <thread>
#include <vector>

#include "support/temp_dir.hpp"

namespace corvalind {
namespace {

namespace fs = std::filesystem;

TEST(FailureLog, RotatesOnlyAboveTheThreshold) {
    struct Case {
        std::size_t existing;
        bool rotates;
    };
    for (Case c : {Case{1'000'000, false}, Case{1'000'001, true}}) {
        SCOPED_TRACE(c.existing);
        testing::TempDataDir data;
        data.write("log.old.txt", "older generation\n");
        data.write("log.txt", std::string(c.existing, 'x'));
        append_log_line("next");
        if (c.rotates) {
            EXPECT_EQ(data.read("log.txt"), "next\n");
            EXPECT_EQ(fs::file_size(data / "log.old.txt"), c.existing);
        } else {
            EXPECT_EQ(fs::file_size(data / "log.txt"), c.existing + 5);
            EXPECT_EQ(data.read("log.old.txt"), "older generation\n");
        }
    }
}

TEST(FailureLog, CreatesAMissingDataFolder) {
    testing::TempDir root;
    const fs::path folder = root / "not" / "yet";
    ::setenv("CORVALIND_DATA_DIR", folder.c_str(), 1);
    append_log_line("first");
    ::unsetenv("CORVALIND_DATA_DIR");
    EXPECT_EQ(root.read("not/yet/log.txt"), "first\n");
}

TEST(FailureLog, ConcurrentWritersNeverLoseThePreviousGeneration) {
    // Each round starts just above the threshold and releases the writers at
    // once: whichever rotates, the big log must end up as log.old.txt (not a
    // fresh log renamed over it) and no line may be lost.
    testing::TempDataDir data;
    const std::string big(1'000'001, 'x');
    for (int round = 0; round < 60; ++round) {
        data.write("log.txt", big);
        constexpr int k_threads = 8;
        std::latch start(k_threads);
        std::vector<std::thread> threads;
        for (int t = 0; t < k_threads; ++t)
            threads.emplace_back([t, &start] {
                start.arrive_and_wait();
                append_log_line("line " + std::to_string(t));
            });
        for (auto& thread : threads) thread.join();
        ASSERT_EQ(fs::file_size(data / "log.old.txt"), big.size()) << "round " << round;
        const std::string fresh = data.read("log.txt");
        ASSERT_EQ(std::count(fresh.begin(), fresh.end(), '\n'), k_threads) << "round " << round;
    }
}

TEST(FailureLog, OneFailureIsOneLine) {
    // Names can carry line breaks and terminal escapes; UTF-8 text stays as it is.
    struct Case {
        std::string text, line;
    };
    const Case cases[] = {
        {"a\nfake line: ok\r\x1b[31mred", "a\\nfake line: ok\\x0d\\x1b[31mred\n"},
        {"tab\there\x7f", "tab\\x09here\\x7f\n"},
        {"\xc2\x9b"
         "2J caf\xc3\xa9 \xe6\x96\x87",
         "\\x9b2J caf\xc3\xa9 \xe6\x96\x87\n"},
        {"bad \xff\xe6\x96 end", "bad \\xff\\xe6\\x96 end\n"},
    };
    for (const Case& c : cases) {
        testing::TempDataDir data;
        append_log_line(c.text);
        EXPECT_EQ(data.read("log.txt"), c.line);
    }
}

TEST(FailureLog, SwallowsAnUnwritableFolder) {
    testing::TempDataDir data;
    fs::create_directory(data / "log.txt");  // a folder where the file should be
    append_log_line("lost");  // must neither throw nor crash
    EXPECT_TRUE(fs::is_directory(data / "log.txt"));
}

}  // namespace
}  // namespace corvalind
