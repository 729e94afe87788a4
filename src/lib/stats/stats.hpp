#pragma once
// Usage statistics: stats.json in the data folder, counted per finished job.

#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.hpp"

namespace corvalind {

struct AppHandle;

struct Stats {
    std::uint64_t total = 0;
    std::map<std::uint64_t, std::uint32_t> days;  // UTC day number -> outputs
    std::map<std::string, std::uint64_t> by_format;
    std::map<std::string, std::uint64_t> by_family;
    std::uint64_t bytes_in = 0;
    std::uint64_t bytes_out = 0;
    std::uint64_t last_ts = 0;

    friend bool operator==(const Stats&, const Stats&) = default;
};

inline constexpr std::uint64_t k_seconds_per_day = 86400;

// Unix seconds of the system clock, rounded down; 0 before 1970.
std::uint64_t stats_clock_seconds();
inline std::uint64_t day_number(std::uint64_t unix_seconds) { return unix_seconds / k_seconds_per_day; }

// The strict reader: an object with the seven members (or an array of them in
// file order); anything else is an error.
Result<Stats> parse_stats(std::string_view text);
// Compact, members in file order, map keys ascending.
std::string serialize_stats(const Stats& stats);

// Never fails: a missing, unreadable or invalid file reads as the empty record.
Stats load_stats(const std::filesystem::path& path);

// Sizes the file system reports (links followed); what cannot be measured adds 0.
std::uint64_t sum_file_sizes(const std::vector<std::string>& paths);

// Adds one finished job of `outputs` outputs to the record.
void add_job_to_stats(Stats& stats, std::string_view family, std::string_view item, std::uint64_t outputs,
                      std::uint64_t bytes_in, std::uint64_t bytes_out, std::uint64_t now_seconds);

// Reads, updates and rewrites stats.json under the statistics lock. The lock
// must not be taken while `S` is held. A file that exists but cannot be read
// is left alone; write failures are silent.
void record_usage_stats(std::string_view family, std::string_view item, const std::vector<std::string>& inputs,
                        const std::vector<std::string>& outputs);
// The same with a given clock reading and file, for tests.
void record_usage_stats_at(const std::filesystem::path& path, std::uint64_t now_seconds, std::string_view family,
                           std::string_view item, const std::vector<std::string>& inputs,
                           const std::vector<std::string>& outputs);

// Sends `cv:stats` (payload null) to every page; failures are ignored.
void emit_stats_changed(const AppHandle& app);

std::filesystem::path stats_file_path();

// A name as a JSON string with the usual escapes.
std::string json_string_literal(const std::string& text);

}  // namespace corvalind
