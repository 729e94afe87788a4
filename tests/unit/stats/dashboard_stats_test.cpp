/*
 * Checks how the dashboard's figures are derived from a usage record and written as JSON. Most
 * tests build a Stats in memory and pass it to derive_dashboard_stats with a fixed day number, so
 * the results do not depend on the clock. One test also goes through build_dashboard_stats, which
 * takes no arguments and finds the record in the data folder.
 */
#include "lib/stats/dashboard_stats.hpp"

#include <gtest/gtest.h>

#include "support/temp_dir.hpp"

namespace corvalind {
namespace {

constexpr std::uint64_t k_today = 20000;

Stats with_days(std::initializer_list<std::pair<const std::uint64_t, std::uint32_t>> days) {
    Stats s;
    s.days = days;
    return s;
}

TEST(DashboardStats, EmptyRecordGivesTheZeroObject) {
    const char* zero =
        R"({"total":0,"today":0,"days_used":0,"streak":0,"top_format":null,"top_family":null,"by_family":[],)"
        R"("by_format":[],"bytes_in":0,"bytes_out":0,"last_ts":0,"week":[0,0,0,0,0,0,0]})";
    EXPECT_EQ(serialize_dashboard_stats(derive_dashboard_stats({}, k_today)), zero);

    testing::TempDataDir data;
    // A missing stats file and, below, an empty one give the same zero object as an empty record.
    EXPECT_EQ(serialize_dashboard_stats(build_dashboard_stats()), zero);
    data.write("stats.json", "");
    EXPECT_EQ(serialize_dashboard_stats(build_dashboard_stats()), zero);
}

TEST(DashboardStats, StreakTodayAndDaysUsed) {
    struct Case {
        const char* name;
        Stats stats;
        std::uint64_t today;
        std::uint64_t streak, today_count, days_used;
    };
    const std::uint64_t t = k_today;
    // The streak runs backwards from today, or from yesterday while today has no count, and stops
    // at the first day that is absent or 0. In the first case days t-1 and t-2 give 2, and t-3
    // with its 0 ends it. That 0 is not a used day either, so t-1, t-2 and t-4 make 3. Day 0 never
    // adds to the streak: with today 2 and days 0 to 2 in use, it is 2.
    const Case cases[] = {
        {"today 0, yesterday 3, before 2, then 0", with_days({{t - 1, 3}, {t - 2, 2}, {t - 3, 0}, {t - 4, 9}}), t, 2, 0,
         3},
        {"today 1, yesterday 0, earlier 5", with_days({{t, 1}, {t - 2, 5}, {t - 3, 5}}), t, 1, 1, 3},
        {"today and yesterday 0", with_days({{t - 2, 5}, {t - 3, 5}}), t, 0, 0, 2},
        {"gap without a member ends it", with_days({{t, 1}, {t - 1, 1}, {t - 3, 1}}), t, 2, 1, 3},
        {"a later day counts only as used", with_days({{t + 3, 4}, {t, 2}}), t, 1, 2, 2},
        {"day 0 is never counted", with_days({{0, 5}, {1, 5}, {2, 5}}), 2, 2, 5, 3},
        {"today is day 0", with_days({{0, 5}}), 0, 0, 5, 1},
        {"today is day 1, only day 0 used", with_days({{0, 5}}), 1, 0, 0, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto d = derive_dashboard_stats(c.stats, c.today);
        EXPECT_EQ(d.streak, c.streak);
        EXPECT_EQ(d.today, c.today_count);
        EXPECT_EQ(d.days_used, c.days_used);
    }
}

TEST(DashboardStats, WeekEndsToday) {
    struct Case {
        const char* name;
        Stats stats;
        std::uint64_t today;
        std::array<std::uint64_t, 7> week;
    };
    const std::uint64_t t = k_today;
    // Slot 6 is today and slot 0 is six days earlier, so t-7 and t+1 fall outside. Days before 0
    // are clamped to 0 instead of wrapping: with today 2 the slots read days 0, 0, 0, 0, 0, 1, 2,
    // which gives 3 five times, then 0 and 1.
    const Case cases[] = {
        {"only today", with_days({{t, 7}}), t, {0, 0, 0, 0, 0, 0, 7}},
        {"seven days and older and later ones",
         with_days({{t - 7, 99}, {t - 6, 1}, {t - 3, 4}, {t, 2}, {t + 1, 99}}),
         t,
         {1, 0, 0, 4, 0, 0, 2}},
        {"near day 0 the missing days read day 0", with_days({{0, 3}, {2, 1}}), 2, {3, 3, 3, 3, 3, 0, 1}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(derive_dashboard_stats(c.stats, c.today).week, c.week);
    }
}

TEST(DashboardStats, SortsByCountThenNameBytes) {
    Stats s;
    s.by_format = {{"PNG", 3}, {"JPG", 3}, {"WEBP", 5}};
    auto d = derive_dashboard_stats(s, k_today);
    EXPECT_EQ(d.by_format, (CountPairs{{"WEBP", 5}, {"JPG", 3}, {"PNG", 3}}));
    EXPECT_EQ(d.top_format, "WEBP");
    EXPECT_EQ(d.top_family, std::nullopt);

    // Seven formats keep six, the tie with the sixth going by name; families
    // are never cut; a count of 0 stays, last.
    s.by_format = {{"adjust", 2}, {"Crop", 2}, {"B", 4}, {"A", 4}, {"Z", 9}, {"Y", 1}, {"X", 1}};
    s.by_family = {{"a", 0}, {"b", 1}, {"c", 1}, {"d", 1}, {"e", 1}, {"f", 1}, {"g", 2}};
    d = derive_dashboard_stats(s, k_today);
    // Bytes put capitals before small letters, so Crop precedes adjust. X and Y tie at 1 for the
    // sixth place; X takes it and Y is dropped.
    EXPECT_EQ(d.by_format, (CountPairs{{"Z", 9}, {"A", 4}, {"B", 4}, {"Crop", 2}, {"adjust", 2}, {"X", 1}}));
    EXPECT_EQ(d.by_family.size(), 7u);
    EXPECT_EQ(d.by_family.front(), (std::pair<std::string, std::uint64_t>{"g", 2}));
    EXPECT_EQ(d.by_family.back(), (std::pair<std::string, std::uint64_t>{"a", 0}));
    EXPECT_EQ(d.top_family, "g");
}

TEST(DashboardStats, SerializesEveryMemberInOrder) {
    Stats s;
    s.total = 12;
    s.days = {{k_today - 1, 2}, {k_today, 10}};
    s.by_format = {{"WEBP", 10}, {"Tag \"x\"", 2}};
    s.by_family = {{"image", 12}};
    s.bytes_in = 1000;
    s.bytes_out = 400;
    s.last_ts = k_today * 86400 + 5;
    // Pairs become two-element arrays, which keeps the sorted order in the JSON, and quotes inside
    // a name are escaped. The timestamp is 20000 * 86400 + 5 = 1728000005.
    EXPECT_EQ(serialize_dashboard_stats(derive_dashboard_stats(s, k_today)),
              R"({"total":12,"today":10,"days_used":2,"streak":2,"top_format":"WEBP","top_family":"image",)"
              R"("by_family":[["image",12]],"by_format":[["WEBP",10],["Tag \"x\"",2]],"bytes_in":1000,)"
              R"("bytes_out":400,"last_ts":1728000005,"week":[0,0,0,0,0,2,10]})");
}

}  // namespace
}  // namespace corvalind
