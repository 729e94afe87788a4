#include "text_formats/text_layout.hpp"

#include <cstring>

#include "text_formats/unicode_text.hpp"

namespace corvalind {
namespace {

// The characters Windows-1252 places at 0x80 to 0x9F (0 where it has none).
constexpr char16_t kWinAnsiHigh[32] = {
    0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0,      0x017D, 0,      0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178,
};

// Printable ASCII only: such a line is its own encoding.
bool is_printable_ascii(std::string_view line) {
    bool printable = true;
    for (unsigned char c : line) printable &= (c - 0x20u) < 0x5Fu;
    return printable;
}

// Lays out lines one at a time into pages.
class PageFiller {
public:
    PageFiller(std::size_t width, std::size_t expected_bytes) : m_width(width) { m_pages.reserve(expected_bytes); }

    void add_source_line(std::string_view line) {
        m_other_white_space.clear();
        if (is_printable_ascii(line)) wrap(line);
        else wrap(decode(line));
    }

    TextPdfPages finish() { return std::move(m_pages); }

private:
    // Encoded characters, one byte each. A space byte is always U+0020 (or
    // part of a tab); other White_Space encodes to 0xA0 or to a "?" that
    // m_other_white_space lists by position.
    void wrap(std::string_view encoded) {
        const std::size_t n = encoded.size();
        std::size_t pos = 0;
        while (n - pos > m_width) {
            // The last space of the first W characters, not their first one.
            std::size_t space = pos + m_width - 1;
            while (space > pos && encoded[space] != ' ') --space;
            if (space == pos) {
                add_piece(encoded.substr(pos, m_width));
                pos += m_width;
                continue;
            }
            add_piece(encoded.substr(pos, space - pos));
            pos = space + 1;
            while (pos < n && is_white_space(encoded, pos)) ++pos;
        }
        if (pos < n || n == 0) add_piece(encoded.substr(pos));
    }

    bool is_white_space(std::string_view encoded, std::size_t i) const {
        const auto c = static_cast<unsigned char>(encoded[i]);
        if (c == ' ' || c == 0xA0) return true;
        if (c != '?' || m_other_white_space.empty()) return false;
        for (std::size_t k : m_other_white_space)
            if (k == i) return true;
        return false;
    }

    std::string_view decode(std::string_view line) {
        if (m_buffer.size() < 4 * line.size()) m_buffer.resize(4 * line.size());
        char* const start = m_buffer.data();
        char* out = start;
        std::size_t i = 0;
        while (i < line.size()) {
            const char32_t c = next_code_point(line, i);
            if (c == '\t') {
                std::memset(out, ' ', 4);
                out += 4;
                continue;
            }
            if (c != ' ' && c != 0xA0 && is_unicode_white_space(c)) m_other_white_space.push_back(std::size_t(out - start));
            *out++ = char(encode_char_winansi(c));
        }
        return std::string_view(start, std::size_t(out - start));
    }

    void add_piece(std::string_view piece) { m_pages.add_line(piece); }

    std::size_t m_width;
    std::string m_buffer;
    std::vector<std::size_t> m_other_white_space;
    TextPdfPages m_pages;
};

}  // namespace

std::uint8_t encode_char_winansi(char32_t c) {
    if ((c >= 0x20 && c <= 0x7E) || (c >= 0xA0 && c <= 0xFF)) return std::uint8_t(c);
    if (c >= 0x152 && c <= 0x2122)
        for (std::size_t k = 0; k < 32; ++k)
            if (kWinAnsiHigh[k] == c) return std::uint8_t(0x80 + k);
    return '?';
}

TextPdfPages layout_text_pages(std::string_view text, std::size_t width) {
    // Encoding never lengthens a line, except that a tab becomes four spaces.
    std::size_t tabs = 0;
    for (char c : text) tabs += c == '\t';
    PageFiller filler(width, text.size() + 3 * tabs);
    std::size_t start = 0;
    for (;;) {
        const void* found = std::memchr(text.data() + start, '\n', text.size() - start);
        const std::size_t end = found ? std::size_t(static_cast<const char*>(found) - text.data()) : text.size();
        filler.add_source_line(text.substr(start, end - start));
        if (!found) break;
        start = end + 1;
    }
    return filler.finish();
}

}  // namespace corvalind
