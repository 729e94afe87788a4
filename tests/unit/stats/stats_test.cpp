/*
 * Checks the usage record from its JSON text to the file on disk. parse_stats decides which texts
 * are valid, add_job_to_stats adds one job to a record in memory, and record_usage_stats_at loads
 * a file, adds a job and writes it back. The tests compare whole files byte for byte, so member
 * order and spacing are part of what is fixed here. They also cover limits, files that cannot be
 * read, and two threads recording at once.
 */
#include "lib/stats/stats.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <limits>
#include <thread>

#include "support/temp_dir.hpp"

namespace corvalind {
namespace {

using testing::TempDataDir;
using testing::TempDir;

constexpr std::uint64_t k_max64 = std::numeric_limits<std::uint64_t>::max();
constexpr std::uint32_t k_max32 = std::numeric_limits<std::uint32_t>::max();
// 00:00:30 UTC on day 20000 (2024-10-04).
constexpr std::uint64_t k_day = 20000;
constexpr std::uint64_t k_just_after_midnight = k_day * 86400 + 30;

TEST(StatsFile, SequenceOfJobsWritesTheExactFile) {
    TempDir dir;
    dir.write("a.png", std::string(100, 'a'));
    dir.write("b.png", std::string(50, 'b'));
    dir.write("a.webp", std::string(30, 'c'));
    dir.write("b.webp", std::string(20, 'd'));
    dir.write("a-crop.png", std::string(7, 'e'));
    const auto file = dir / "stats.json";
    const auto p = [&](const char* name) {
        return (dir / name).string();
    };

    // Counts go by outputs, not by jobs or inputs: this one job with two outputs adds 2 to total,
    // day, format and family. Sizes are taken from the files on disk, 100 + 50 bytes in and 30 +
    // 20 out.
    record_usage_stats_at(file, k_just_after_midnight, "image", "WEBP", {p("a.png"), p("b.png")},
                          {p("a.webp"), p("b.webp")});
    EXPECT_EQ(dir.read("stats.json"), R"({"total":2,"days":{"20000":2},"by_format":{"WEBP":2},"by_family":{"image":2},)"
                                      R"("bytes_in":150,"bytes_out":50,"last_ts":1728000030})");

    // Same UTC day, then the day before (a clock set back), then a later day
    // numbered with more digits: days stay in numeric, not text, order.
    record_usage_stats_at(file, k_just_after_midnight + 60, "tools", "Crop", {p("a.png")}, {p("a-crop.png")});
    // Sixty seconds before 00:00:30 falls on day 19999. The missing input adds 0 bytes, so
    // bytes_in stays at 250 after the Crop job's 100.
    record_usage_stats_at(file, k_just_after_midnight - 60, "tools", "adjust", {p("gone.png")}, {p("a-crop.png")});
    // An output that does not exist still counts as one, with 0 bytes.
    record_usage_stats_at(file, 100000ull * 86400, "image", "\"quoted\"", {}, {p("missing.png")});
    EXPECT_EQ(dir.read("stats.json"),
              R"({"total":5,"days":{"19999":1,"20000":3,"100000":1},)"
              R"("by_format":{"\"quoted\"":1,"Crop":1,"WEBP":2,"adjust":1},"by_family":{"image":3,"tools":2},)"
              R"("bytes_in":250,"bytes_out":64,"last_ts":8640000000})");
    EXPECT_FALSE(std::filesystem::exists(dir / ".stats.json.partial"));
}

TEST(StatsFile, CountersSaturateInsteadOfWrapping) {
    Stats s;
    s.total = k_max64 - 1;
    s.days[k_day] = k_max32 - 1;
    s.by_format["PNG"] = k_max64;
    s.by_family["image"] = k_max64 - 2;
    s.bytes_in = k_max64 - 5;
    s.bytes_out = k_max64;
    // Three outputs and 10 bytes each way push the counters past their limits or meet ones already
    // there. Wrapping would turn by_family from max - 2 into 0 and bytes_in from max - 5 into 4.
    add_job_to_stats(s, "image", "PNG", 3, 10, 10, k_day * 86400);
    EXPECT_EQ(s.total, k_max64);
    EXPECT_EQ(s.days[k_day], k_max32);
    EXPECT_EQ(s.by_format["PNG"], k_max64);
    EXPECT_EQ(s.by_family["image"], k_max64);
    EXPECT_EQ(s.bytes_in, k_max64);
    EXPECT_EQ(s.bytes_out, k_max64);

    // A job of more outputs than a day can hold still fills the day only.
    Stats fresh;
    // Here the number of outputs itself exceeds the 32-bit day counter, so it has to be clamped
    // before it is narrowed; the 64-bit total still takes it whole.
    add_job_to_stats(fresh, "image", "PNG", k_max64, 0, 0, 0);
    EXPECT_EQ(fresh.days[0], k_max32);
    EXPECT_EQ(fresh.total, k_max64);
}

TEST(StatsReader, AcceptsAndRefuses) {
    struct Case {
        const char* text;
        bool valid;
    };
    // Numbers must be plain unsigned integers within their field's width, so 1.0 and 1e2 are
    // refused although their values are whole. Unknown members are skipped but must still be
    // well-formed JSON. A repeated top-level member is refused. The array form may be empty or
    // hold six or seven elements; two or eight are refused.
    const Case cases[] = {
        {R"({})", true},
        {" \t\r\n{\"total\":3} \n", true},
        {R"({"total":18446744073709551615})", true},
        {R"({"days":{"18446744073709551615":4294967295}})", true},
        {R"({"note":{"a":[1,{"b":null}],"c":"x"},"total":1})", true},
        {R"([])", true},
        {R"([4,{},{},{},10,20])", true},
        {R"([1,{},{},{},1,1,1])", true},
        {"", false},
        {"null", false},
        {"5", false},
        {"\"stats\"", false},
        {"\xEF\xBB\xBF{}", false},
        {R"({} x)", false},
        {R"({"total":1}{})", false},
        {R"({"total":1.5})", false},
        {R"({"total":1.0})", false},
        {R"({"total":1e2})", false},
        {R"({"total":"5"})", false},
        {R"({"total":-1})", false},
        {R"({"total":true})", false},
        {R"({"total":null})", false},
        {R"({"total":18446744073709551616})", false},
        {R"({"total":1,"total":1})", false},
        {R"({"days":{},"days":{}})", false},
        {R"({"days":{"1":4294967296}})", false},
        {R"({"days":{"x":1}})", false},
        {R"({"days":{"-1":1}})", false},
        {R"({"days":{"":1}})", false},
        {R"({"days":{" 1":1}})", false},
        {R"({"days":{"18446744073709551616":1}})", false},
        {R"({"days":[1,2]})", false},
        {R"({"days":5})", false},
        {R"({"total":{}})", false},
        {R"({"by_format":{"PNG":{}}})", false},
        {R"({"by_format":{"PNG":-3}})", false},
        {R"({"by_family":{"image":18446744073709551616}})", false},
        {R"({"note":[1,})", false},
        {R"([1,{},{},{},1,1,1,1])", false},
        {R"([1,2])", false},
        {R"({"total":1} // comment)", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(parse_stats(c.text).ok(), c.valid);
    }
}

TEST(StatsReader, ReadsFieldsInBothForms) {
    // Six elements leave last_ts at 0, as in the expected record.
    auto from_array = parse_stats(R"([4, {}, {}, {}, 10, 20])");
    ASSERT_TRUE(from_array.ok());
    Stats expected;
    expected.total = 4;
    expected.bytes_in = 10;
    expected.bytes_out = 20;
    EXPECT_EQ(*from_array, expected);

    // Within one map the value that comes last wins, also for "007" and "7".
    auto from_object = parse_stats(
        R"({"last_ts":9,"by_family":{"a":1,"a":2},"days":{"7":1,"007":5,"3":2},"by_format":{"Crop":1,"crop":2},"total":8})");
    ASSERT_TRUE(from_object.ok());
    EXPECT_EQ(from_object->total, 8u);
    EXPECT_EQ(from_object->last_ts, 9u);
    EXPECT_EQ(from_object->by_family, (std::map<std::string, std::uint64_t>{{"a", 2}}));
    EXPECT_EQ(from_object->by_format, (std::map<std::string, std::uint64_t>{{"Crop", 1}, {"crop", 2}}));
    // Keys are compared as numbers, so "007" overwrites the 1 stored for "7" with 5, and 3 sorts
    // first.
    EXPECT_EQ(from_object->days, (std::map<std::uint64_t, std::uint32_t>{{3, 2}, {7, 5}}));
}

TEST(StatsFile, InvalidContentIsReplacedAndOtherMembersDropped) {
    // This text is valid JSON and is refused for its size alone. Were it accepted, the total below
    // would be 8 instead of 1.
    const std::string above_limit = R"({"total":7,"by_format":{")" + std::string(1 << 20, 'x') + R"(":1}})";
    for (const std::string& old : {std::string(R"({"total":1.5})"), std::string(R"({"total":"5"})"), std::string("{"),
                                   std::string(R"({"total":-1})"), above_limit}) {
        // The trace is cut to 40 characters, or a failure would print more than a megabyte.
        SCOPED_TRACE(old.substr(0, 40));
        TempDir dir;
        dir.write("stats.json", old);
        dir.write("out.webp", "12345");
        record_usage_stats_at(dir / "stats.json", 86400, "image", "WEBP", {}, {(dir / "out.webp").string()});
        EXPECT_EQ(dir.read("stats.json"), R"({"total":1,"days":{"1":1},"by_format":{"WEBP":1},"by_family":{"image":1},)"
                                          R"("bytes_in":0,"bytes_out":5,"last_ts":86400})");
    }
    TempDir dir;
    dir.write("stats.json", R"({"note":"keep me?","total":4})");
    // The unknown member does not stop the file from loading, so the count goes on from 4 to 5.
    // Writing the file back is what drops the note.
    EXPECT_EQ(load_stats(dir / "stats.json").total, 4u);
    record_usage_stats_at(dir / "stats.json", 0, "pdf", "Merge", {}, {"/nonexistent/out.pdf"});
    EXPECT_EQ(dir.read("stats.json"), R"({"total":5,"days":{"0":1},"by_format":{"Merge":1},"by_family":{"pdf":1},)"
                                      R"("bytes_in":0,"bytes_out":0,"last_ts":0})");
}

TEST(StatsFile, UnreadableFileIsLeftAlone) {
    // A folder in the file's place opens but cannot be read (root passes any
    // permission check, a folder stops everyone).
    TempDir dir;
    std::filesystem::create_directory(dir / "stats.json");
    dir.write("stats.json/inside", "x");
    // Loading reports an unreadable file as an empty record. Recording has to tell the two apart,
    // or it would write a fresh record over a file it merely failed to read.
    EXPECT_EQ(load_stats(dir / "stats.json"), Stats{});
    record_usage_stats_at(dir / "stats.json", 86400, "image", "PNG", {}, {"/x"});
    EXPECT_TRUE(std::filesystem::is_directory(dir / "stats.json"));
    EXPECT_EQ(dir.read("stats.json/inside"), "x");
    EXPECT_FALSE(std::filesystem::exists(dir / ".stats.json.partial"));
}

TEST(StatsFile, AFifoIsLeftAloneWithoutBlocking) {
    TempDir dir;
    // Opening a FIFO for reading normally waits for a writer. None ever comes here, so a plain
    // blocking open would hang the test.
    ASSERT_EQ(::mkfifo((dir / "stats.json").c_str(), 0600), 0);
    EXPECT_EQ(load_stats(dir / "stats.json"), Stats{});
    record_usage_stats_at(dir / "stats.json", 86400, "image", "PNG", {}, {"/x"});
    // A rename can replace a FIFO without an error, so the file type shows whether it was left in
    // place.
    EXPECT_EQ(std::filesystem::status(dir / "stats.json").type(), std::filesystem::file_type::fifo);
}

TEST(StatsFile, JobWithoutOutputsWritesNothing) {
    TempDir dir;
    // The input alone does not make the job count; with no outputs the file is not even created.
    record_usage_stats_at(dir / "stats.json", 86400, "image", "PNG", {"/a.png"}, {});
    EXPECT_FALSE(std::filesystem::exists(dir / "stats.json"));
}

TEST(StatsFile, ConcurrentJobsKeepEachOthersCounts) {
    TempDataDir data;
    constexpr int k_jobs = 40;
    auto worker = [](const char* family) {
        // Each call is a load, an addition and a save on the same file. If two calls overlapped,
        // the later save would wipe out the other's counts. The outputs need not exist, since only
        // their number matters here.
        for (int i = 0; i < k_jobs; ++i) record_usage_stats(family, "X", {}, {"/a", "/b"});
    };
    std::thread a(worker, "audio");
    std::thread b(worker, "video");
    a.join();
    b.join();
    const Stats s = load_stats(data / "stats.json");
    // Two threads with 40 jobs of two outputs each make 160, half of it in each family.
    EXPECT_EQ(s.total, 4u * k_jobs);
    EXPECT_EQ(s.by_family.at("audio"), 2u * k_jobs);
    EXPECT_EQ(s.by_family.at("video"), 2u * k_jobs);
}

TEST(StatsClock, DayChangesAtUtcMidnight) {
    // 86399 is the last second of day 0.
    EXPECT_EQ(day_number(86399), 0u);
    EXPECT_EQ(day_number(86400), 1u);
    // The tested clock is read first, so it may not be ahead of the second reading. The two
    // seconds allowed below cover a slow step between them.
    const std::uint64_t before = stats_clock_seconds();
    const auto now = std::uint64_t(std::time(nullptr));
    EXPECT_LE(before, now);
    EXPECT_GE(before + 2, now);
}

}  // namespace
}  // namespace corvalind
