/*
 * Small helpers for UTF-8 strings: appending a code point, trimming white space by whole
 * characters, and repairing invalid bytes. Trimming returns views into the caller's text, so they
 * live only as long as that text does.
 */
#include "text_formats/unicode_text.hpp"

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
        // next is a copy, so i stays on the first character that is not white space.
        if (!is_unicode_white_space(next_code_point(text, next))) break;
        i = next;
    }
    return text.substr(i);
}

std::string_view trim_end_white_space(std::string_view text) {
    std::size_t end = text.size();
    while (end > 0) {
        // Steps back over continuation bytes to the character's first byte, since the decoder
        // reads forwards only.
        std::size_t start = end - 1;
        while (start > 0 && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80) --start;
        std::size_t probe = start;
        if (!is_unicode_white_space(next_code_point(text, probe))) break;
        end = start;
    }
    return text.substr(0, end);
}

std::string utf8_lossy(std::string_view bytes) {
    if (is_valid_utf8(bytes)) return std::string(bytes);
    std::string out;
    out.reserve(bytes.size() + 16);
    std::size_t i = 0;
    while (i < bytes.size()) {
        // The longest valid sequence starting here, else one byte becomes U+FFFD.
        std::size_t len = 1;
        const auto b0 = static_cast<unsigned char>(bytes[i]);
        if (b0 >= 0xC2 && b0 <= 0xDF) len = 2;
        else if (b0 >= 0xE0 && b0 <= 0xEF) len = 3;
        else if (b0 >= 0xF0 && b0 <= 0xF4) len = 4;
        if (b0 < 0x80) {
            out.push_back(char(b0));
            ++i;
            continue;
        }
        // A cut sequence costs one mark per byte: E2 82 followed by "b" fails as a three-byte
        // sequence, then 82 fails alone, giving two U+FFFD and "b".
        if (len > 1 && i + len <= bytes.size() && is_valid_utf8(bytes.substr(i, len))) {
            out.append(bytes.substr(i, len));
            i += len;
            continue;
        }
        out.append("\xEF\xBF\xBD");  // one per byte that starts no valid sequence
        ++i;
    }
    return out;
}

}  // namespace corvalind
