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

// Lays out lines one at a time into pages.
class PageFiller {
public:
    PageFiller(std::size_t width) : m_width(width) {}

    void add_source_line(std::string_view line) {
        decode(line);
        const std::size_t n = m_encoded.size();
        const std::string_view encoded(m_encoded);
        std::size_t pos = 0;
        while (n - pos > m_width) {
            // The last space of the first W characters, not their first one.
            std::size_t space = std::string_view::npos;
            for (std::size_t j = pos + m_width - 1; j > pos; --j)
                if (encoded[j] == ' ' && m_is_space[j] == kPlainSpace) {
                    space = j;
                    break;
                }
            if (space == std::string_view::npos) {
                add_piece(encoded.substr(pos, m_width));
                pos += m_width;
                continue;
            }
            add_piece(encoded.substr(pos, space - pos));
            pos = space + 1;
            while (pos < n && m_is_space[pos] != kNotSpace) ++pos;
        }
        if (pos < n || n == 0) add_piece(encoded.substr(pos));
    }

    std::vector<TextPdfPage> finish() {
        if (m_current.line_count() > 0 || m_pages.empty()) m_pages.push_back(std::move(m_current));
        return std::move(m_pages);
    }

private:
    static constexpr std::uint8_t kNotSpace = 0, kPlainSpace = 1, kOtherWhiteSpace = 2;

    // One encoded byte and one White_Space mark per character.
    void decode(std::string_view line) {
        m_encoded.clear();
        m_is_space.clear();
        std::size_t i = 0;
        while (i < line.size()) {
            const char32_t c = next_code_point(line, i);
            if (c == '\t') {
                m_encoded.append(4, ' ');
                m_is_space.insert(m_is_space.end(), 4, kPlainSpace);
                continue;
            }
            m_encoded.push_back(char(encode_char_winansi(c)));
            m_is_space.push_back(c == ' '                       ? kPlainSpace
                                 : is_unicode_white_space(c) ? kOtherWhiteSpace
                                                             : kNotSpace);
        }
    }

    void add_piece(std::string_view piece) {
        m_current.add_line(piece);
        if (m_current.line_count() == kTextPdfLinesPerPage) {
            m_pages.push_back(std::move(m_current));
            m_current = TextPdfPage();
        }
    }

    std::size_t m_width;
    std::string m_encoded;
    std::vector<std::uint8_t> m_is_space;
    TextPdfPage m_current;
    std::vector<TextPdfPage> m_pages;
};

}  // namespace

std::uint8_t encode_char_winansi(char32_t c) {
    if ((c >= 0x20 && c <= 0x7E) || (c >= 0xA0 && c <= 0xFF)) return std::uint8_t(c);
    if (c >= 0x152 && c <= 0x2122)
        for (std::size_t k = 0; k < 32; ++k)
            if (kWinAnsiHigh[k] == c) return std::uint8_t(0x80 + k);
    return '?';
}

std::vector<TextPdfPage> layout_text_pages(std::string_view text, std::size_t width) {
    PageFiller filler(width);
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
