#include "text_formats/text_layout.hpp"

#include <atomic>
#include <cstring>

#include "base/unicode_text.hpp"
#include "text_formats/document_workers.hpp"
#include "text_formats/text_pdf_fonts.hpp"

namespace corvalind {
namespace {

// The characters Windows-1252 places at 0x80 to 0x9F (0 where it has none).
constexpr char16_t k_win_ansi_high[32] = {
    0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0,      0x017D, 0,      0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178,
};

constexpr bool is_printable_ascii(unsigned char c) { return (c - 0x20u) < 0x5Fu; }

// Printable ASCII only: such a line is its own encoding.
bool is_printable_ascii(std::string_view line) {
    bool printable = true;
    for (unsigned char c : line) printable &= is_printable_ascii(c);
    return printable;
}

constexpr bool is_control(char32_t c) { return c < 0x20 || (c >= 0x7F && c <= 0x9F); }

// What the page shows for a character of a source line (tabs are spaces by then).
constexpr char32_t shown_character(char32_t c) { return is_control(c) ? U'?' : c; }

// Cuts a line of n characters into pieces, calling piece(start, count) for
// each. `window(pos)` is how many characters from pos fit on a line (at least
// one). While the rest does not fit, the piece ends before the last space of
// the window that is not its first character, and the rest starts after that
// space without its leading White_Space; with no such space, the piece is the
// whole window. A rest that fits is the last piece; an empty line is one.
template <class Window, class IsSpace, class IsWhiteSpace, class Piece>
void wrap_line(std::size_t n, Window window, IsSpace is_space, IsWhiteSpace is_white_space, Piece piece) {
    std::size_t pos = 0;
    for (;;) {
        const std::size_t fits = window(pos);
        if (n - pos <= fits) break;
        std::size_t space = pos + fits - 1;
        while (space > pos && !is_space(space)) --space;
        if (space == pos) {
            piece(pos, fits);
            pos += fits;
            continue;
        }
        piece(pos, space - pos);
        pos = space + 1;
        while (pos < n && is_white_space(pos)) ++pos;
    }
    if (pos < n || n == 0) piece(pos, n - pos);
}

// Lays out the source lines of one stretch of the text into its own region
// of the pages' buffer: encoded pieces one after the other from `out`, each
// piece's end recorded. The region holds the stretch's bytes plus three for
// every tab, which is the most its encoding can take. Without fonts pieces
// are Windows-1252; with them, UTF-8 of no more bytes than the source's.
class StretchFiller {
public:
    StretchFiller(std::size_t width, char* out, const TextPdfFontSet* fonts)
        : m_width(width), m_start(out), m_out(out), m_fonts(fonts) {}

    void add_source_line(std::string_view line) {
        if (m_fonts) return add_measured_line(line);
        m_other_white_space.clear();
        if (is_printable_ascii(line)) {
            wrap(line.data(), line.size());
        } else {
            // Encoded where its pieces go: they only ever move towards the start.
            const std::size_t n = encode(line, m_out);
            wrap(m_out, n);
        }
    }

    std::size_t used() const { return std::size_t(m_out - m_start); }
    // Piece ends, as offsets from the region's start.
    std::vector<std::size_t>& line_ends() { return m_line_ends; }

private:
    // Encoded characters, one byte each. A space byte is always U+0020 (or
    // part of a tab); other White_Space encodes to 0xA0 or to a "?" that
    // m_other_white_space lists by position.
    void wrap(const char* encoded, std::size_t n) {
        wrap_line(
            n, [this](std::size_t) { return m_width; }, [encoded](std::size_t i) { return encoded[i] == ' '; },
            [this, encoded](std::size_t i) { return is_white_space(encoded, i); },
            [this, encoded](std::size_t pos, std::size_t count) { add_piece(encoded + pos, count); });
    }

    // The line's characters are read out first, so its pieces may overwrite it.
    void add_measured_line(std::string_view line) {
        m_characters.clear();
        m_widths.clear();
        for (std::size_t i = 0; i < line.size();) {
            const char32_t c = next_code_point(line, i);
            if (c == U'\t') {
                m_characters.insert(m_characters.end(), 4, U' ');
                m_widths.insert(m_widths.end(), 4, m_fonts->glyph(U' ').width);
                continue;
            }
            m_characters.push_back(c);
            m_widths.push_back(m_fonts->glyph(shown_character(c)).width);
        }
        const std::size_t n = m_characters.size();
        // Up to W characters, as many as stay within the line's measure.
        const auto window = [this, n](std::size_t pos) {
            const std::size_t most = std::min(m_width, n - pos);
            std::uint32_t measure = 0;
            std::size_t fits = 0;
            while (fits < most && (measure += m_widths[pos + fits]) <= k_text_pdf_line_measure) ++fits;
            return std::max<std::size_t>(fits, 1);
        };
        wrap_line(
            n, window, [this](std::size_t i) { return m_characters[i] == U' '; },
            [this](std::size_t i) { return is_unicode_white_space(m_characters[i]); },
            [this](std::size_t pos, std::size_t count) {
                for (std::size_t i = pos; i < pos + count; ++i)
                    m_out = write_utf8(m_out, shown_character(m_characters[i]));
                m_line_ends.push_back(used());
            });
    }

    bool is_white_space(const char* encoded, std::size_t i) const {
        const auto c = static_cast<unsigned char>(encoded[i]);
        if (c == ' ' || c == 0xA0) return true;
        return c == '?' && std::binary_search(m_other_white_space.begin(), m_other_white_space.end(), i);
    }

    // Encodes the line into `out`; answers the number of bytes.
    std::size_t encode(std::string_view line, char* out) {
        char* o = out;
        std::size_t i = 0;
        while (i < line.size()) {
            const auto b = static_cast<unsigned char>(line[i]);
            if (is_printable_ascii(b)) {
                *o++ = char(b);
                ++i;
                continue;
            }
            if (b == '\t') {
                std::memset(o, ' ', 4);
                o += 4;
                ++i;
                continue;
            }
            const char32_t c = next_code_point(line, i);
            if (c != 0xA0 && is_unicode_white_space(c)) m_other_white_space.push_back(std::size_t(o - out));
            *o++ = char(encode_char_winansi(c));
        }
        return std::size_t(o - out);
    }

    void add_piece(const char* piece, std::size_t size) {
        if (size > 0 && piece != m_out) std::memmove(m_out, piece, size);
        m_out += size;
        m_line_ends.push_back(used());
    }

    std::size_t m_width;
    char* m_start;
    char* m_out;
    const TextPdfFontSet* m_fonts;
    std::vector<std::size_t> m_other_white_space;
    std::vector<char32_t> m_characters;
    std::vector<std::uint16_t> m_widths;
    std::vector<std::size_t> m_line_ends;
};

// The text cut into up to `count` stretches that each end just after an LF,
// the last at the text's end: the starts of the stretches and the end.
std::vector<std::size_t> stretch_bounds(std::string_view text, std::size_t count) {
    std::vector<std::size_t> bounds{0};
    for (std::size_t k = 1; k < count; ++k) {
        const std::size_t nominal = std::max(bounds.back(), text.size() / count * k);
        const void* found = std::memchr(text.data() + nominal, '\n', text.size() - nominal);
        if (!found) break;
        const std::size_t after = std::size_t(static_cast<const char*>(found) - text.data()) + 1;
        if (after >= text.size()) break;
        bounds.push_back(after);
    }
    bounds.push_back(text.size());
    return bounds;
}

// Large texts are laid out a stretch per worker.
constexpr std::size_t k_bytes_per_worker = 1 << 20;

}  // namespace

std::uint8_t encode_char_winansi(char32_t c) {
    if ((c >= 0x20 && c <= 0x7E) || (c >= 0xA0 && c <= 0xFF)) return std::uint8_t(c);
    if (c >= 0x152 && c <= 0x2122)
        for (std::size_t k = 0; k < 32; ++k)
            if (k_win_ansi_high[k] == c) return std::uint8_t(0x80 + k);
    return '?';
}

// Lays the text out a stretch per worker, each into its own region of the
// output (a region holds its stretch's bytes plus three for every tab, the
// most its encoding can take), then closes the regions up.
class TextPdfLayout {
public:
    explicit TextPdfLayout(std::string_view text)
        : m_text(text), m_bounds(stretch_bounds(text, document_worker_count(text.size(), k_bytes_per_worker))) {
        m_region_starts.push_back(0);
        for (std::size_t k = 0; k + 1 < m_bounds.size(); ++k) {
            const std::string_view stretch = text.substr(m_bounds[k], m_bounds[k + 1] - m_bounds[k]);
            const std::size_t tabs = std::size_t(std::count(stretch.begin(), stretch.end(), '\t'));
            m_region_starts.push_back(m_region_starts.back() + stretch.size() + 3 * tabs);
        }
    }

    // The bytes the output needs.
    std::size_t room() const { return m_region_starts.back(); }

    // Into `out`, which holds room() bytes and may be the text itself when
    // room() is the text's size: nothing then lands beyond what was read.
    TextPdfPages lay_out(std::unique_ptr<char[]> storage, char* out, std::size_t width,
                         const TextPdfFontSet* fonts) const {
        const std::size_t stretches = m_bounds.size() - 1;
        std::vector<StretchFiller> fillers;
        fillers.reserve(stretches);
        for (std::size_t k = 0; k < stretches; ++k) fillers.emplace_back(width, out + m_region_starts[k], fonts);
        run_on_workers(stretches, [&](std::size_t k) { fill(fillers[k], k, k + 1 == stretches); });

        TextPdfPages pages;
        pages.m_storage = std::move(storage);
        pages.m_bytes = out;
        pages.m_capacity = room();
        if (stretches == 1) {
            pages.m_line_ends = std::move(fillers[0].line_ends());
            return pages;
        }
        std::size_t lines = 0;
        for (StretchFiller& filler : fillers) lines += filler.line_ends().size();
        pages.m_line_ends.reserve(lines);
        std::size_t used = 0;
        for (std::size_t k = 0; k < stretches; ++k) {
            StretchFiller& filler = fillers[k];
            if (m_region_starts[k] != used) std::memmove(out + used, out + m_region_starts[k], filler.used());
            for (std::size_t end : filler.line_ends()) pages.m_line_ends.push_back(used + end);
            used += filler.used();
        }
        return pages;
    }

private:
    // Every line of a stretch ends at an LF inside it, and the last
    // stretch's last line at the text's end (empty when the text ends with LF).
    void fill(StretchFiller& filler, std::size_t k, bool last) const {
        std::size_t start = m_bounds[k];
        const std::size_t end = m_bounds[k + 1];
        while (start < end) {
            const void* found = std::memchr(m_text.data() + start, '\n', end - start);
            if (!found) break;
            const std::size_t lf = std::size_t(static_cast<const char*>(found) - m_text.data());
            filler.add_source_line(m_text.substr(start, lf - start));
            start = lf + 1;
        }
        if (last) filler.add_source_line(m_text.substr(start, end - start));
    }

    std::string_view m_text;
    std::vector<std::size_t> m_bounds;
    std::vector<std::size_t> m_region_starts;
};

void TextPdfPages::add_line(std::string_view encoded) {
    const std::size_t size = m_line_ends.empty() ? 0 : m_line_ends.back();
    if (size + encoded.size() > m_capacity) {
        m_capacity = std::max(2 * m_capacity, size + encoded.size());
        std::unique_ptr<char[]> grown(new char[m_capacity]);
        if (size > 0) std::memcpy(grown.get(), m_bytes, size);
        m_storage = std::move(grown);
        m_bytes = m_storage.get();
    }
    if (!encoded.empty()) std::memcpy(m_bytes + size, encoded.data(), encoded.size());
    m_line_ends.push_back(size + encoded.size());
}

namespace {

TextPdfPages lay_out_copy(std::string_view text, std::size_t width, const TextPdfFontSet* fonts) {
    const TextPdfLayout layout(text);
    // Left uninitialised: every byte that counts is written.
    std::unique_ptr<char[]> storage(new char[layout.room()]);
    char* const out = storage.get();
    return layout.lay_out(std::move(storage), out, width, fonts);
}

TextPdfPages lay_out_in_place(TextFileContents contents, std::size_t width, const TextPdfFontSet* fonts) {
    const std::string_view text = contents.text();
    const TextPdfLayout layout(text);
    // Tabs need more room than the text takes.
    if (layout.room() != text.size() || text.empty()) return lay_out_copy(text, width, fonts);
    char* const out = const_cast<char*>(text.data());
    return layout.lay_out(contents.release_buffer(), out, width, fonts);
}

}  // namespace

TextPdfPages layout_text_pages(std::string_view text, std::size_t width) { return lay_out_copy(text, width, nullptr); }

TextPdfPages layout_text_pages(TextFileContents contents, std::size_t width) {
    return lay_out_in_place(std::move(contents), width, nullptr);
}

TextPdfPages layout_text_pages(std::string_view text, std::size_t width, const TextPdfFontSet& fonts) {
    return lay_out_copy(text, width, &fonts);
}

TextPdfPages layout_text_pages(TextFileContents contents, std::size_t width, const TextPdfFontSet& fonts) {
    return lay_out_in_place(std::move(contents), width, &fonts);
}

// Only a lead byte from 0xC4 up starts a character beyond U+00FF:
// continuation bytes and the leads of U+0080 to U+00FF (0xC2, 0xC3) lie
// below, so blocks without such a byte are passed over whole, and a stretch
// may start anywhere. Large texts are looked through a stretch per worker.
bool fits_windows_1252(std::string_view text) {
    const auto* const bytes = reinterpret_cast<const unsigned char*>(text.data());
    const auto fits = [&](std::size_t from, std::size_t to) {
        for (std::size_t k = from; k < to; ++k) {
            if (bytes[k] < 0xC4) continue;
            std::size_t at = k;
            if (encode_char_winansi(next_code_point(text, at)) == '?') return false;
        }
        return true;
    };
    std::atomic<bool> lost{false};
    const std::size_t workers = document_worker_count(text.size(), k_bytes_per_worker);
    run_on_workers(workers, [&](std::size_t w) {
        const std::size_t end = w + 1 == workers ? text.size() : text.size() / workers * (w + 1);
        constexpr std::size_t k_block = 32;
        std::size_t i = text.size() / workers * w;
        for (; end - i >= k_block && !lost.load(std::memory_order_relaxed); i += k_block) {
            unsigned char highest = 0;
            for (std::size_t k = 0; k < k_block; ++k) highest = std::max(highest, bytes[i + k]);
            if (highest >= 0xC4 && !fits(i, i + k_block)) lost = true;
        }
        if (i < end && !fits(i, end)) lost = true;
    });
    return !lost;
}

std::vector<char32_t> characters_shown(std::string_view text) {
    std::vector<bool> seen(0x110000);
    for (std::size_t i = 0; i < text.size();) {
        const char32_t c = next_code_point(text, i);
        if (c != U'\n') seen[c == U'\t' ? U' ' : shown_character(c)] = true;
    }
    std::vector<char32_t> shown;
    for (char32_t c = 0; c < seen.size(); ++c)
        if (seen[c]) shown.push_back(c);
    return shown;
}

}  // namespace corvalind
