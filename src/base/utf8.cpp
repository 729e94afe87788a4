/*
 * Repairs bytes into valid UTF-8 in two ways that differ in how many U+FFFD a broken sequence
 * yields. Both copy valid sequences unchanged and move on by at least one byte each round, so they
 * end on any input. The first decoder checks the byte ranges itself, while the per-byte one leaves
 * that to is_valid_utf8.
 */
#include "base/utf8.hpp"

namespace corvalind {
namespace {

constexpr std::string_view k_replacement = "\xEF\xBF\xBD";

}  // namespace

std::string decode_utf8_lossy(std::string_view s) {
    std::string out;
    out.reserve(s.size());
    std::size_t i = 0;
    const std::size_t n = s.size();
    while (i < n) {
        auto b = static_cast<unsigned char>(s[i]);
        if (b < 0x80) {
            out += char(b);
            ++i;
            continue;
        }
        // Stays 0 for a byte that can't lead a sequence: 80 to C1, or F5 to FF. The narrower
        // second-byte ranges shut out overlong forms, surrogates and values above U+10FFFF.
        std::size_t len = 0;
        unsigned char lo = 0x80, hi = 0xBF;  // range of the second byte
        if (b >= 0xC2 && b <= 0xDF)
            len = 2;
        else if (b == 0xE0)
            len = 3, lo = 0xA0;
        else if ((b >= 0xE1 && b <= 0xEC) || b == 0xEE || b == 0xEF)
            len = 3;
        else if (b == 0xED)
            len = 3, hi = 0x9F;
        else if (b == 0xF0)
            len = 4, lo = 0x90;
        else if (b >= 0xF1 && b <= 0xF3)
            len = 4;
        else if (b == 0xF4)
            len = 4, hi = 0x8F;
        if (len == 0) {
            out += k_replacement;
            ++i;
            continue;
        }
        // Counts the bytes accepted so far, the lead included. E2 82 41 stops at k = 2: one U+FFFD
        // stands for E2 82, and 41 is read next as "A".
        std::size_t k = 1;
        for (; k < len && i + k < n; ++k) {
            auto c = static_cast<unsigned char>(s[i + k]);
            unsigned char want_lo = k == 1 ? lo : 0x80, want_hi = k == 1 ? hi : 0xBF;
            if (c < want_lo || c > want_hi) break;
        }
        if (k == len)
            out.append(s.substr(i, len));
        else
            out += k_replacement;
        i += k;
    }
    return out;
}

std::string decode_utf8_lossy_per_byte(std::string_view bytes) {
    // Valid text, the empty one included, is copied whole.
    if (is_valid_utf8(bytes)) return std::string(bytes);
    std::string out;
    out.reserve(bytes.size() + 16);
    std::size_t i = 0;
    while (i < bytes.size()) {
        // The longest valid sequence starting here, else one byte becomes U+FFFD.
        std::size_t len = 1;
        const auto b0 = static_cast<unsigned char>(bytes[i]);
        if (b0 >= 0xC2 && b0 <= 0xDF)
            len = 2;
        else if (b0 >= 0xE0 && b0 <= 0xEF)
            len = 3;
        else if (b0 >= 0xF0 && b0 <= 0xF4)
            len = 4;
        if (b0 < 0x80) {
            out.push_back(char(b0));
            ++i;
            continue;
        }
        // The length is tested first because substr would cut the piece short at the end of the
        // input. E2 82 41 fails here at E2, then 82 leads nothing, so two U+FFFD come before "A".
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
