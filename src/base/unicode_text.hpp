#pragma once
// Small Unicode helpers over UTF-8 text shared by the readers, writers and
// tools: code point stepping, White_Space, trimming and lossy repair.

#include <cstddef>
#include <string>
#include <string_view>

namespace corvalind {

// The code point starting at `i` (below the text's size); advances `i` past it. Total over any bytes: a stray
// continuation byte, a bad lead byte or a cut or broken sequence reads as U+FFFD and advances one byte, so `i`
// never passes the end.
inline char32_t next_code_point(std::string_view text, std::size_t& i) {
    const auto b0 = static_cast<unsigned char>(text[i]);
    if (b0 < 0x80) {
        ++i;
        return b0;
    }
    const std::size_t len = b0 < 0xC0 || b0 >= 0xF8 ? 0 : b0 >= 0xF0 ? 4 : b0 >= 0xE0 ? 3 : 2;
    if (len == 0 || len > text.size() - i) {
        ++i;
        return 0xFFFD;
    }
    char32_t cp = b0 & (0x7F >> len);
    for (std::size_t k = 1; k < len; ++k) {
        const auto b = static_cast<unsigned char>(text[i + k]);
        if ((b & 0xC0) != 0x80) {
            ++i;
            return 0xFFFD;
        }
        cp = (cp << 6) | (b & 0x3F);
    }
    i += len;
    return cp;
}

// Writes the code point's UTF-8 bytes at `out`; answers the end of them.
inline char* write_utf8(char* out, char32_t cp) {
    if (cp < 0x80) {
        *out++ = char(cp);
    } else if (cp < 0x800) {
        *out++ = char(0xC0 | (cp >> 6));
        *out++ = char(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        *out++ = char(0xE0 | (cp >> 12));
        *out++ = char(0x80 | ((cp >> 6) & 0x3F));
        *out++ = char(0x80 | (cp & 0x3F));
    } else {
        *out++ = char(0xF0 | (cp >> 18));
        *out++ = char(0x80 | ((cp >> 12) & 0x3F));
        *out++ = char(0x80 | ((cp >> 6) & 0x3F));
        *out++ = char(0x80 | (cp & 0x3F));
    }
    return out;
}

void append_utf8(std::string& out, char32_t cp);

// The Unicode White_Space property.
constexpr bool is_unicode_white_space(char32_t c) {
    return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
           (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

// Whether valid UTF-8 text holds nothing but White_Space (the empty text too).
bool is_blank_text(std::string_view text);

// White_Space removed from the start, the end, or both ends of valid UTF-8.
std::string_view trim_start_white_space(std::string_view text);
std::string_view trim_end_white_space(std::string_view text);
inline std::string_view trim_white_space(std::string_view text) {
    return trim_end_white_space(trim_start_white_space(text));
}

}  // namespace corvalind
