#pragma once
// UTF-8 validity of outside bytes (file names, environment values): texts
// that reach pages as JSON must be valid, so invalid ones get a stand-in.

#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

namespace corvalind {

// Well-formed UTF-8: no overlong forms, no surrogates, nothing above U+10FFFF.
inline bool is_valid_utf8(std::string_view text) {
    std::size_t i = 0;
    const std::size_t n = text.size();
    while (i < n) {
        // Runs of ASCII, eight bytes at a time.
        while (n - i >= 8) {
            std::uint64_t word;
            std::memcpy(&word, text.data() + i, 8);
            if (word & 0x8080808080808080ull) break;
            i += 8;
        }
        if (i >= n) break;
        const auto b0 = static_cast<std::uint8_t>(text[i]);
        if (b0 < 0x80) {
            ++i;
            continue;
        }
        std::size_t len;
        std::uint8_t lo = 0x80, hi = 0xBF;  // allowed range of the second byte
        if (b0 >= 0xC2 && b0 <= 0xDF)
            len = 2;
        else if (b0 == 0xE0)
            len = 3, lo = 0xA0;
        else if (b0 >= 0xE1 && b0 <= 0xEC)
            len = 3;
        else if (b0 == 0xED)
            len = 3, hi = 0x9F;
        else if (b0 >= 0xEE && b0 <= 0xEF)
            len = 3;
        else if (b0 == 0xF0)
            len = 4, lo = 0x90;
        else if (b0 >= 0xF1 && b0 <= 0xF3)
            len = 4;
        else if (b0 == 0xF4)
            len = 4, hi = 0x8F;
        else
            return false;
        if (n - i < len) return false;
        const auto b1 = static_cast<std::uint8_t>(text[i + 1]);
        if (b1 < lo || b1 > hi) return false;
        for (std::size_t k = 2; k < len; ++k) {
            const auto b = static_cast<std::uint8_t>(text[i + k]);
            if (b < 0x80 || b > 0xBF) return false;
        }
        i += len;
    }
    return true;
}

// Invalid UTF-8 sequences become U+FFFD, one per maximal invalid subpart
// (a truncated sequence is one replacement).
std::string decode_utf8_lossy(std::string_view bytes);

// Invalid UTF-8 becomes U+FFFD, one per byte that starts no valid sequence
// (a truncated sequence is one replacement per byte).
std::string decode_utf8_lossy_per_byte(std::string_view bytes);

}  // namespace corvalind
