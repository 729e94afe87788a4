#include "media/ffmpeg_text.hpp"

#include <charconv>

namespace corvalind {
namespace {

constexpr std::size_t k_max_line_bytes = 64 * 1024;

bool is_white(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }

}  // namespace

std::string_view trim_white(std::string_view t) {
    while (!t.empty() && is_white(t.front())) t.remove_prefix(1);
    while (!t.empty() && is_white(t.back())) t.remove_suffix(1);
    return t;
}

std::optional<double> parse_decimal(std::string_view t) {
    // from_chars takes no leading "+" and no hexadecimal in general format.
    if (!t.empty() && t.front() == '+') {
        t.remove_prefix(1);
        if (!t.empty() && t.front() == '-') return std::nullopt;
    }
    if (t.empty()) return std::nullopt;
    double v = 0;
    auto [end, ec] = std::from_chars(t.data(), t.data() + t.size(), v, std::chars_format::general);
    if (ec != std::errc() || end != t.data() + t.size()) return std::nullopt;
    return v;
}

void LineSplitter::append(std::string_view piece) {
    m_started = true;
    if (m_pending.size() < k_max_line_bytes)
        m_pending.append(piece.substr(0, k_max_line_bytes - m_pending.size()));
}

std::string LineSplitter::take_line() {
    std::string_view line = m_pending;
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    std::string decoded = decode_utf8_lossy(line);
    m_pending.clear();
    m_started = false;
    return decoded;
}

}  // namespace corvalind
