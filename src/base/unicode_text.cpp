/*
 * Trims White_Space by decoding whole code points from either end, and appends code points as
 * UTF-8. The trims answer views into the caller's text, which must outlive them. Empty or wholly
 * blank text trims to an empty view.
 */
#include "base/unicode_text.hpp"

#include "base/utf8.hpp"

namespace corvalind {

void append_utf8(std::string& out, char32_t cp) {
    char bytes[4];
    out.append(bytes, std::size_t(write_utf8(bytes, cp) - bytes));
}

bool is_blank_text(std::string_view text) { return trim_start_white_space(text).empty(); }

std::string_view trim_start_white_space(std::string_view text) {
    std::size_t i = 0;
    while (i < text.size()) {
        std::size_t next = i;
        if (!is_unicode_white_space(next_code_point(text, next))) break;
        i = next;
    }
    return text.substr(i);
}

std::string_view trim_end_white_space(std::string_view text) {
    std::size_t end = text.size();
    while (end > 0) {
        // Steps back over continuation bytes to the last lead byte: for "a" followed by E3 80 80
        // (U+3000), end 4 gives start 1, and the cut leaves "a".
        std::size_t start = end - 1;
        while (start > 0 && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80) --start;
        std::size_t probe = start;
        if (!is_unicode_white_space(next_code_point(text, probe))) break;
        end = start;
    }
    return text.substr(0, end);
}

}  // namespace corvalind
