/*
 * Turns the recorded usage counts into the figures the dashboard shows, and those into JSON. The
 * derivation depends only on the record and the day number passed in, so it can be run for a
 * chosen day. Loading the file and asking the clock are left to one small wrapper.
 */
#include "lib/stats/dashboard_stats.hpp"

#include <algorithm>

namespace corvalind {

namespace {

std::uint32_t count_of_day(const Stats& stats, std::uint64_t day) {
    auto it = stats.days.find(day);
    return it == stats.days.end() ? 0 : it->second;
}

// Count descending; equal counts by the names' bytes ascending.
CountPairs sorted_pairs(const std::map<std::string, std::uint64_t>& map) {
    CountPairs pairs(map.begin(), map.end());
    std::stable_sort(pairs.begin(), pairs.end(), [](const auto& a, const auto& b) { return a.second > b.second; });
    return pairs;  // the map already hands them out in name order, which the stable sort keeps
}

// A day without use does not break the streak until it is over. With today 100, nothing on 100 and
// counts on 99 and 98, counting starts at 99 and gives 2. Stopping below day 1 keeps the unsigned
// day from wrapping round.
std::uint64_t streak_ending(const Stats& stats, std::uint64_t today) {
    std::uint64_t day = count_of_day(stats, today) > 0 ? today : (today == 0 ? 0 : today - 1);
    std::uint64_t streak = 0;
    while (day >= 1 && count_of_day(stats, day) > 0) {
        ++streak;
        --day;
    }
    return streak;
}

}  // namespace

DashboardStats derive_dashboard_stats(const Stats& stats, std::uint64_t today) {
    DashboardStats out;
    out.total = stats.total;
    out.today = count_of_day(stats, today);
    // Days stored with a count of zero are not days of use.
    out.days_used = std::uint64_t(
        std::count_if(stats.days.begin(), stats.days.end(), [](const auto& day) { return day.second > 0; }));
    out.streak = streak_ending(stats, today);
    out.by_family = sorted_pairs(stats.by_family);
    out.by_format = sorted_pairs(stats.by_format);
    // Cut only after sorting, so the rows with the highest counts remain; families are not cut.
    if (out.by_format.size() > k_dashboard_format_rows) out.by_format.resize(k_dashboard_format_rows);
    if (!out.by_format.empty()) out.top_format = out.by_format.front().first;
    if (!out.by_family.empty()) out.top_family = out.by_family.front().first;
    out.bytes_in = stats.bytes_in;
    out.bytes_out = stats.bytes_out;
    out.last_ts = stats.last_ts;
    for (std::uint64_t k = 0; k < 7; ++k) {
        // For today 100, k = 0 reads day 94 and k = 6 reads day 100.
        const std::uint64_t back = 6 - k;
        out.week[k] = count_of_day(stats, today >= back ? today - back : 0);
    }
    return out;
}

DashboardStats build_dashboard_stats() {
    // Recording uses the same clock and day_number, so today matches the stored day keys.
    return derive_dashboard_stats(load_stats(stats_file_path()), day_number(stats_clock_seconds()));
}

nlohmann::ordered_json dashboard_stats_json(const DashboardStats& s) {
    const auto optional_text = [](const std::optional<std::string>& text) {
        return text ? nlohmann::ordered_json(*text) : nlohmann::ordered_json(nullptr);
    };
    const auto pairs = [](const CountPairs& counts) {
        nlohmann::ordered_json out = nlohmann::ordered_json::array();
        for (const auto& [name, count] : counts) out.push_back(nlohmann::ordered_json::array({name, count}));
        return out;
    };
    nlohmann::ordered_json j;
    j["total"] = s.total;
    j["today"] = s.today;
    j["days_used"] = s.days_used;
    j["streak"] = s.streak;
    j["top_format"] = optional_text(s.top_format);
    j["top_family"] = optional_text(s.top_family);
    j["by_family"] = pairs(s.by_family);
    j["by_format"] = pairs(s.by_format);
    j["bytes_in"] = s.bytes_in;
    j["bytes_out"] = s.bytes_out;
    j["last_ts"] = s.last_ts;
    j["week"] = s.week;
    return j;
}

std::string serialize_dashboard_stats(const DashboardStats& s) {
    // The default error handler would throw on a name with invalid UTF-8.
    return dashboard_stats_json(s).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

}  // namespace corvalind
