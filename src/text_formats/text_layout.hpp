#pragma once
// Text set on fixed pages: lines wrapped at a number of characters, 46 lines
// a page, each character encoded to one Windows-1252 byte.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace corvalind {

inline constexpr std::size_t kTextPdfLinesPerPage = 46;
inline constexpr std::size_t kProportionalWrapWidth = 90;  // Helvetica
inline constexpr std::size_t kMonospaceWrapWidth = 75;     // Courier

// One page: its lines' encoded bytes stored one after another.
class TextPdfPage {
public:
    std::size_t line_count() const { return m_ends.size(); }
    std::string_view line(std::size_t i) const {
        const std::size_t start = i == 0 ? 0 : m_ends[i - 1];
        return std::string_view(m_bytes).substr(start, m_ends[i] - start);
    }
    void add_line(std::string_view encoded) {
        m_bytes.append(encoded);
        m_ends.push_back(std::uint32_t(m_bytes.size()));
    }

private:
    std::string m_bytes;
    std::vector<std::uint32_t> m_ends;
};

// The Windows-1252 byte of a character; "?" for anything it cannot show,
// control characters included.
std::uint8_t encode_char_winansi(char32_t c);

// Cuts valid UTF-8 text at every LF into source lines (every tab becomes
// four spaces), wraps each at `width` characters and fills pages. There is
// always at least one page.
std::vector<TextPdfPage> layout_text_pages(std::string_view text, std::size_t width);

}  // namespace corvalind
