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

std::uint64_t streak_ending(const Stats& stats, std::uint64_t today) {
    std::uint64_t day = count_of_day(stats, today) > 0 ? today : (today == 0 ? 0 : today - 1);
    std::uint64_t streak = 0;
    while (day >= 1 && count_of_day(stats, day) > 0) {
        ++streak;
        --day;
    }
    return streak;
}

std::string optional_json_string_literal(const std::optional<std::string>& text) {
    return text ? json_string_literal(*text) : "null";
}

}  // namespace

DashboardStats derive_dashboard_stats(const Stats& stats, std::uint64_t today) {
    DashboardStats out;
    out.total = stats.total;
    out.today = count_of_day(stats, today);
    out.days_used = std::uint64_t(std::count_if(stats.days.begin(), stats.days.end(),
                                                [](const auto& day) { return day.second > 0; }));
    out.streak = streak_ending(stats, today);
    out.by_family = sorted_pairs(stats.by_family);
    out.by_format = sorted_pairs(stats.by_format);
    if (out.by_format.size() > k_dashboard_format_rows) out.by_format.resize(k_dashboard_format_rows);
    if (!out.by_format.empty()) out.top_format = out.by_format.front().first;
    if (!out.by_family.empty()) out.top_family = out.by_family.front().first;
    out.bytes_in = stats.bytes_in;
    out.bytes_out = stats.bytes_out;
    out.last_ts = stats.last_ts;
    for (std::uint64_t k = 0; k < 7; ++k) {
        const std::uint64_t back = 6 - k;
        out.week[k] = count_of_day(stats, today >= back ? today - back : 0);
    }
    return out;
}

DashboardStats build_dashboard_stats() {
    return derive_dashboard_stats(load_stats(stats_file_path()), day_number(stats_clock_seconds()));
}

std::string serialize_count_pairs(const CountPairs& pairs) {
    std::string out = "[";
    for (std::size_t i = 0; i < pairs.size(); ++i) {
        if (i) out += ',';
        out += '[' + json_string_literal(pairs[i].first) + ',' + std::to_string(pairs[i].second) + ']';
    }
    return out + ']';
}

std::string serialize_week_counts(const std::array<std::uint64_t, 7>& week) {
    std::string out = "[";
    for (std::size_t i = 0; i < week.size(); ++i) {
        if (i) out += ',';
        out += std::to_string(week[i]);
    }
    return out + ']';
}

std::string serialize_dashboard_stats(const DashboardStats& s) {
    std::string out;
    out += "{\"total\":" + std::to_string(s.total);
    out += ",\"today\":" + std::to_string(s.today);
    out += ",\"days_used\":" + std::to_string(s.days_used);
    out += ",\"streak\":" + std::to_string(s.streak);
    out += ",\"top_format\":" + optional_json_string_literal(s.top_format);
    out += ",\"top_family\":" + optional_json_string_literal(s.top_family);
    out += ",\"by_family\":" + serialize_count_pairs(s.by_family);
    out += ",\"by_format\":" + serialize_count_pairs(s.by_format);
    out += ",\"bytes_in\":" + std::to_string(s.bytes_in);
    out += ",\"bytes_out\":" + std::to_string(s.bytes_out);
    out += ",\"last_ts\":" + std::to_string(s.last_ts);
    out += ",\"week\":" + serialize_week_counts(s.week);
    return out + '}';
}

}  // namespace corvalind
