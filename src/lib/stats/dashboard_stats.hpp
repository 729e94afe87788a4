#pragma once
// The dashboard's figures, derived afresh from stats.json on every request.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "lib/stats/stats.hpp"

namespace corvalind {

using CountPairs = std::vector<std::pair<std::string, std::uint64_t>>;

struct DashboardStats {
    std::uint64_t total = 0;
    std::uint64_t today = 0;
    std::uint64_t days_used = 0;
    std::uint64_t streak = 0;
    std::optional<std::string> top_format;
    std::optional<std::string> top_family;
    CountPairs by_family;
    CountPairs by_format;  // at most k_dashboard_format_rows
    std::uint64_t bytes_in = 0;
    std::uint64_t bytes_out = 0;
    std::uint64_t last_ts = 0;
    std::array<std::uint64_t, 7> week{};  // oldest first, today last

    friend bool operator==(const DashboardStats&, const DashboardStats&) = default;
};

inline constexpr std::size_t k_dashboard_format_rows = 6;

DashboardStats derive_dashboard_stats(const Stats& stats, std::uint64_t today);
// Reads stats.json without the statistics lock; the file is only ever replaced whole.
DashboardStats build_dashboard_stats();

// Members in the dashboard's order; counts are [name, count] pairs.
nlohmann::ordered_json dashboard_stats_json(const DashboardStats& stats);
// The same, compact, with invalid UTF-8 in names replaced.
std::string serialize_dashboard_stats(const DashboardStats& stats);

}  // namespace corvalind
