/*
 * Keeps the usage record in stats.json: each finished job is added by reading the file, raising
 * the counts and replacing the file whole, all under one lock. Reading goes through a strict
 * event-driven parser that either accepts the complete document or refuses it, and writing
 * produces the members in a fixed order. Loading for display takes no lock and falls back to empty
 * counts. The clock and the path are passed into the recording step, so the same code serves both
 * the real record and a given file and time.
 */
#include "lib/stats/stats.hpp"

#include <array>
#include <chrono>
#include <limits>
#include <mutex>
#include <optional>

#include <nlohmann/json.hpp>

#include "base/numbers.hpp"
#include "base/regular_file.hpp"
#include "lib/app/app.hpp"
#include "lib/settings/settings.hpp"

namespace corvalind {

namespace fs = std::filesystem;

namespace {

constexpr std::uint64_t k_max_u64 = std::numeric_limits<std::uint64_t>::max();
// Held in 64 bits so that it can bound 64-bit values before they are narrowed.
constexpr std::uint64_t k_max_u32 = std::numeric_limits<std::uint32_t>::max();

// Compares with the room left before adding, so the sum cannot wrap. With a = 250, b = 10 and max
// = 255 the room is 245, 250 is above it, and the result is 255. Pass both numbers no larger than
// max.
std::uint64_t saturating_add(std::uint64_t a, std::uint64_t b, std::uint64_t max = k_max_u64) {
    return a > max - std::min(b, max) ? max : a + b;
}

// One process-wide lock around the read-modify-write of stats.json.
std::mutex g_stats_lock;

// The order is shared: a value is the index of its name in k_field_names, of its flag in m_seen
// and of its place in the array form. Unknown must stay last, since it has none of these. A new
// field needs changes in all of them.
enum class Field : std::uint8_t { Total, Days, ByFormat, ByFamily, BytesIn, BytesOut, LastTs, Unknown };

constexpr std::array<std::string_view, 7> k_field_names = {"total",    "days",      "by_format", "by_family",
                                                           "bytes_in", "bytes_out", "last_ts"};

Field field_named(std::string_view name) {
    for (std::size_t i = 0; i < k_field_names.size(); ++i)
        if (k_field_names[i] == name) return Field(i);
    return Field::Unknown;
}

std::optional<std::uint64_t> parse_day_key(std::string_view key) { return parse_digits_up_to(key); }

// Builds `Stats` straight from the parser's events so that duplicate member
// names and number kinds are seen exactly as written.
class StatsReader : public nlohmann::json_sax<nlohmann::json> {
public:
    // Filled while events arrive, so after a refused document it holds part of the content;
    // parse_stats takes it only when the whole parse succeeded.
    Stats stats;

    // An empty optional stands for any value that is not an unsigned integer. Such a value passes
    // only inside or as an unknown member.
    bool null() override { return scalar(std::nullopt); }
    bool boolean(bool) override { return scalar(std::nullopt); }
    bool number_integer(number_integer_t) override { return scalar(std::nullopt); }  // only negatives land here
    bool number_unsigned(number_unsigned_t value) override { return scalar(value); }
    bool number_float(number_float_t, const string_t&) override { return scalar(std::nullopt); }
    bool string(string_t&) override { return scalar(std::nullopt); }
    bool binary(binary_t&) override { return false; }

    bool start_object(std::size_t) override { return open(true); }
    bool start_array(std::size_t) override { return open(false); }
    bool end_object() override { return close(); }
    bool end_array() override { return close(); }

    // Returning false stops the parse and refuses the document. A known root member may appear
    // once, whereas unknown ones may repeat. Inside a map a repeated name is accepted and its
    // later count replaces the earlier one.
    bool key(string_t& name) override {
        if (m_skip_depth > 0) return true;
        if (m_depth == 1) {
            m_field = field_named(name);
            if (m_field == Field::Unknown) return true;
            const auto bit = std::size_t(m_field);
            if (m_seen[bit]) return false;
            m_seen[bit] = true;
            return true;
        }
        // A member name inside one of the three maps.
        if (m_map == Field::Days) {
            auto day = parse_day_key(name);
            if (!day) return false;
            m_day = *day;
        } else {
            m_name = name;
        }
        return true;
    }

    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override { return false; }

private:
    // The field the next value at depth 1 belongs to.
    std::optional<Field> next_field() {
        // An object names its fields, while an array gives them by position: its third element is
        // by_format. Each call uses up one position, so call this once per value. An eighth
        // element is refused; a shorter array leaves the remaining fields as they were.
        if (!m_root_is_array) return m_field;
        if (m_array_index >= k_field_names.size()) return std::nullopt;
        return Field(m_array_index++);
    }

    // Skipped content must be let through before anything else is checked, as it may hold values
    // of any kind. At depth 0 the document would be a bare value, which is refused.
    bool scalar(std::optional<std::uint64_t> value) {
        if (m_skip_depth > 0) return true;
        if (m_depth == 0) return false;
        if (m_depth == 2) return map_value(value);
        auto field = next_field();
        if (!field) return false;
        if (*field == Field::Unknown) return true;
        if (!value) return false;
        switch (*field) {
            case Field::Total:
                stats.total = *value;
                return true;
            case Field::BytesIn:
                stats.bytes_in = *value;
                return true;
            case Field::BytesOut:
                stats.bytes_out = *value;
                return true;
            case Field::LastTs:
                stats.last_ts = *value;
                return true;
            default:
                return false;  // a map written as a number
        }
    }

    bool map_value(std::optional<std::uint64_t> value) {
        if (!value) return false;
        switch (m_map) {
            case Field::Days:
                // Day counts are stored in 32 bits; a larger one is refused rather than cut short
                // by the cast.
                if (*value > k_max_u32) return false;
                stats.days[m_day] = std::uint32_t(*value);
                return true;
            case Field::ByFormat:
                stats.by_format[m_name] = *value;
                return true;
            case Field::ByFamily:
                stats.by_family[m_name] = *value;
                return true;
            default:
                return false;
        }
    }

    // Skipped levels are counted apart from m_depth. For an unknown member holding [{}], the array
    // sets m_skip_depth to 1 and the object raises it to 2; the two closings bring it back to 0,
    // with m_depth still 1.
    bool open(bool is_object) {
        if (m_skip_depth > 0) {
            ++m_skip_depth;
            return true;
        }
        if (m_depth == 0) {
            m_root_is_array = !is_object;
            m_depth = 1;
            return true;
        }
        if (m_depth == 2) return false;  // map values are numbers
        auto field = next_field();
        if (!field) return false;
        if (*field == Field::Unknown) {
            m_skip_depth = 1;
            return true;
        }
        // Only the three maps may be nested here, and only as objects.
        if (!is_object || (*field != Field::Days && *field != Field::ByFormat && *field != Field::ByFamily))
            return false;
        m_map = *field;
        m_depth = 2;
        return true;
    }

    bool close() {
        if (m_skip_depth > 0) {
            --m_skip_depth;
            return true;
        }
        --m_depth;
        return true;
    }

    // 0 is outside the document, 1 inside its root, 2 inside one of the three maps.
    int m_depth = 0;
    // Above 0 while inside an unknown member's array or object; it counts the levels still to
    // close.
    int m_skip_depth = 0;
    bool m_root_is_array = false;
    std::size_t m_array_index = 0;
    Field m_field = Field::Unknown;
    Field m_map = Field::Unknown;
    std::array<bool, 7> m_seen{};
    std::uint64_t m_day = 0;
    std::string m_name;
};

// Missing and Unreadable are kept apart because recording starts a new file for the first and
// leaves the second alone.
enum class FileState { Missing, Unreadable, Read };

struct FileContent {
    FileState state;
    std::string bytes;
};

// Far above any record the program writes; a larger file reads as invalid content.
constexpr std::uint64_t k_max_stats_bytes = 1 << 20;

FileContent read_whole_file(const fs::path& path) {
    FileContent file{FileState::Read, {}};
    int err = 0;
    switch (read_whole_regular_file(path, k_max_stats_bytes, file.bytes, err)) {
        case FileRead::Read:
        case FileRead::TooLarge:
            break;  // read as invalid content
        case FileRead::Missing:
            file.state = FileState::Missing;
            break;
        case FileRead::OpenFailed:
        case FileRead::ReadFailed:
            file.state = FileState::Unreadable;
            break;
    }
    return file;
}

void append_name_map(std::string& out, const std::map<std::string, std::uint64_t>& map) {
    out += '{';
    bool first = true;
    for (const auto& [name, count] : map) {
        if (!first) out += ',';
        first = false;
        out += json_string_literal(name);
        out += ':';
        out += std::to_string(count);
    }
    out += '}';
}

template <class Clock>
void record_with_clock(const fs::path& path, Clock clock, std::string_view family, std::string_view item,
                       const std::vector<std::string>& inputs, const std::vector<std::string>& outputs) {
    if (outputs.empty()) return;  // a job that wrote nothing is not counted
    std::lock_guard guard(g_stats_lock);
    // Read under the lock, so a job that had to wait is dated by its own update and not by its
    // arrival.
    const std::uint64_t now = clock();
    FileContent file = read_whole_file(path);
    // A file that is there but cannot be read (no access, a folder) keeps its
    // counts: starting empty would overwrite them.
    if (file.state == FileState::Unreadable) return;
    Stats stats;
    // Content that does not parse counts as an empty record, which the write below then replaces.
    if (file.state == FileState::Read) stats = parse_stats(file.bytes).value_or(Stats{});
    add_job_to_stats(stats, family, item, outputs.size(), sum_file_sizes(inputs), sum_file_sizes(outputs), now);
    (void)write_json_atomically(path, serialize_stats(stats));
}

}  // namespace

std::string json_string_literal(const std::string& text) {
    // A name with invalid UTF-8 gets replacement characters; the default handler would throw and
    // the job would not be recorded.
    return nlohmann::json(text).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

std::uint64_t stats_clock_seconds() {
    const auto since_epoch = std::chrono::system_clock::now().time_since_epoch();
    const auto seconds = std::chrono::floor<std::chrono::seconds>(since_epoch).count();
    // A clock set before 1970 gives a negative number, which would become a huge one when cast.
    return seconds < 0 ? 0 : std::uint64_t(seconds);
}

Result<Stats> parse_stats(std::string_view text) {
    // Checked here because the JSON reader itself would skip the mark.
    if (text.substr(0, 3) == "\xEF\xBB\xBF") return error("stats.json starts with a byte-order mark");
    StatsReader reader;
    if (!nlohmann::json::sax_parse(text.begin(), text.end(), &reader)) return error("stats.json is not valid");
    return std::move(reader.stats);
}

// Written by hand because nlohmann::json would sort the members by name. The order is that of
// k_field_names, and day numbers become quoted keys: day 20000 with count 3 is written as
// "20000":3.
std::string serialize_stats(const Stats& stats) {
    std::string out;
    out += "{\"total\":" + std::to_string(stats.total);
    out += ",\"days\":{";
    bool first = true;
    for (const auto& [day, count] : stats.days) {
        if (!first) out += ',';
        first = false;
        out += '"' + std::to_string(day) + "\":" + std::to_string(count);
    }
    out += "},\"by_format\":";
    append_name_map(out, stats.by_format);
    out += ",\"by_family\":";
    append_name_map(out, stats.by_family);
    out += ",\"bytes_in\":" + std::to_string(stats.bytes_in);
    out += ",\"bytes_out\":" + std::to_string(stats.bytes_out);
    out += ",\"last_ts\":" + std::to_string(stats.last_ts);
    out += '}';
    return out;
}

// A missing, unreadable or invalid file gives the same empty record, so a caller cannot tell these
// cases apart.
Stats load_stats(const fs::path& path) {
    FileContent file = read_whole_file(path);
    if (file.state != FileState::Read) return {};
    return parse_stats(file.bytes).value_or(Stats{});
}

std::uint64_t sum_file_sizes(const std::vector<std::string>& paths) {
    std::uint64_t total = 0;
    for (const auto& path : paths) {
        std::error_code ec;
        const auto size = fs::file_size(path, ec);
        // A file whose size cannot be read, for instance because it is gone, adds nothing and does
        // not stop the sum.
        if (!ec) total += size;
    }
    return total;
}

// Counts written files, not jobs: a job with three outputs adds 3 to the total, the day, the
// format and the family alike.
void add_job_to_stats(Stats& stats, std::string_view family, std::string_view item, std::uint64_t outputs,
                      std::uint64_t bytes_in, std::uint64_t bytes_out, std::uint64_t now_seconds) {
    stats.total = saturating_add(stats.total, outputs);
    auto& today = stats.days[day_number(now_seconds)];
    // Limiting outputs first keeps the sum within 32 bits, so the cast loses nothing.
    today = std::uint32_t(saturating_add(today, std::min(outputs, k_max_u32), k_max_u32));
    auto& format = stats.by_format[std::string(item)];
    format = saturating_add(format, outputs);
    auto& fam = stats.by_family[std::string(family)];
    fam = saturating_add(fam, outputs);
    stats.bytes_in = saturating_add(stats.bytes_in, bytes_in);
    stats.bytes_out = saturating_add(stats.bytes_out, bytes_out);
    stats.last_ts = now_seconds;
}

fs::path stats_file_path() { return data_dir() / "stats.json"; }

void record_usage_stats(std::string_view family, std::string_view item, const std::vector<std::string>& inputs,
                        const std::vector<std::string>& outputs) {
    record_with_clock(stats_file_path(), stats_clock_seconds, family, item, inputs, outputs);
}

void record_usage_stats_at(const fs::path& path, std::uint64_t now_seconds, std::string_view family,
                           std::string_view item, const std::vector<std::string>& inputs,
                           const std::vector<std::string>& outputs) {
    // The fixed clock takes the place of the system clock; locking, reading and writing stay the
    // same.
    record_with_clock(
        path, [now_seconds] { return now_seconds; }, family, item, inputs, outputs);
}

// The event carries no figures, so a listener has to ask for them again.
void emit_stats_changed(const AppHandle& app) { (void)app.shell().emit_to_all("cv:stats", "null"); }

}  // namespace corvalind
