/*
 * Trims white space and does the buffering for LineSplitter, whose append gathers a line's pieces
 * across chunks until take_line decodes and resets them.
 */
#include "media/ffmpeg_text.hpp"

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

void LineSplitter::append(std::string_view piece) {
    m_started = true;
    // Bytes over the limit are dropped, yet feed still finds the line's end.
    if (m_pending.size() < k_max_line_bytes) m_pending.append(piece.substr(0, k_max_line_bytes - m_pending.size()));
}

std::string LineSplitter::take_line() {
    std::string_view line = m_pending;
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    // Decoded before the clear, since line views m_pending.
    std::string decoded = decode_utf8_lossy(line);
    m_pending.clear();
    m_started = false;
    return decoded;
}

}  // namespace corvalind
