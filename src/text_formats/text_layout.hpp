#pragma once
// Text set on fixed pages: lines wrapped at a number of characters, 46 lines
// a page. Text that Windows-1252 holds has each character encoded to one
// byte of it; other text keeps its UTF-8 for fonts embedded in the PDF, and
// its lines also break before they grow wider than the page allows.

#include <algorithm>
#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

#include "text_formats/text_reading.hpp"

namespace corvalind {

inline constexpr std::size_t k_text_pdf_lines_per_page = 46;
inline constexpr std::size_t k_proportional_wrap_width = 90;  // Helvetica
inline constexpr std::size_t k_monospace_wrap_width = 75;  // Courier
// The widest line in embedded fonts, in thousandths of the font size: the
// page's 612 points less margins of 50 on either side, at 11 points.
inline constexpr std::uint32_t k_text_pdf_line_measure = (612 - 2 * 50) * 1000 / 11;

class TextPdfFontSet;

class TextPdfPages;

// One page of the text PDF: up to 46 lines of Windows-1252 bytes, or of
// UTF-8 for text set in embedded fonts.
class TextPdfPage {
public:
    TextPdfPage(const TextPdfPages& pages, std::size_t index) : m_pages(pages), m_index(index) {}
    std::size_t line_count() const;
    std::string_view line(std::size_t i) const;

private:
    const TextPdfPages& m_pages;
    std::size_t m_index;
};

// The pages of a text, every line already encoded, all in one buffer:
// page k holds lines 46k to 46k + 45. There is always at least one page.
class TextPdfPages {
public:
    std::size_t page_count() const {
        const std::size_t lines = m_line_ends.size();
        return std::max<std::size_t>(1, (lines + k_text_pdf_lines_per_page - 1) / k_text_pdf_lines_per_page);
    }
    TextPdfPage page(std::size_t index) const { return TextPdfPage(*this, index); }
    std::size_t line_count(std::size_t page) const {
        const std::size_t first = page * k_text_pdf_lines_per_page;
        return std::min(m_line_ends.size() - std::min(first, m_line_ends.size()), k_text_pdf_lines_per_page);
    }
    std::string_view line(std::size_t page, std::size_t i) const {
        const std::size_t index = page * k_text_pdf_lines_per_page + i;
        const std::size_t start = index == 0 ? 0 : m_line_ends[index - 1];
        return std::string_view(m_bytes + start, m_line_ends[index] - start);
    }

    // Appends one encoded line, for pages made by hand.
    void add_line(std::string_view encoded);

private:
    friend class TextPdfLayout;

    std::unique_ptr<char[]> m_storage;
    char* m_bytes = nullptr;  // in m_storage, with room for m_capacity bytes
    std::size_t m_capacity = 0;
    std::vector<std::size_t> m_line_ends;
};

inline std::size_t TextPdfPage::line_count() const { return m_pages.line_count(m_index); }
inline std::string_view TextPdfPage::line(std::size_t i) const { return m_pages.line(m_index, i); }

// The Windows-1252 byte of a character; "?" for anything it cannot show,
// control characters included.
std::uint8_t encode_char_winansi(char32_t c);

// Whether every character of valid UTF-8 text has its Windows-1252 byte;
// control characters count as having one (they print as "?" in any font).
bool fits_windows_1252(std::string_view text);

// The characters the pages of valid UTF-8 text show, ascending and each
// once: a tab as spaces, a control character as "?", no LF.
std::vector<char32_t> characters_shown(std::string_view text);

// Cuts valid UTF-8 text at every LF into source lines (every tab becomes
// four spaces), wraps each at `width` characters and fills pages.
TextPdfPages layout_text_pages(std::string_view text, std::size_t width);
// The same, written over the text's own buffer where it can be.
TextPdfPages layout_text_pages(TextFileContents contents, std::size_t width);

// The same for text set in `fonts` (made for characters_shown of it): lines
// stay UTF-8, control characters become "?", and a line also breaks before it
// grows wider than k_text_pdf_line_measure.
TextPdfPages layout_text_pages(std::string_view text, std::size_t width, const TextPdfFontSet& fonts);
TextPdfPages layout_text_pages(TextFileContents contents, std::size_t width, const TextPdfFontSet& fonts);

}  // namespace corvalind
