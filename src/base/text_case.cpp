/*
 * Lower-cases UTF-8 text through ICU, and compares bytes with ASCII case folded without building
 * folded copies. Pure ASCII text takes a plain loop and does not reach ICU; other text goes
 * through a case map opened for that one call. When ICU fails, the text comes back unchanged, so a
 * caller sees no error.
 */
#include "base/text_case.hpp"

#include <unicode/ucasemap.h>

#include <algorithm>
#include <cstring>
#include <memory>

namespace corvalind {

namespace {

bool is_ascii(std::string_view text) {
    for (unsigned char c : text)
        if (c >= 0x80) return false;
    return true;
}

}  // namespace

std::string utf8_to_lower(std::string_view text) {
    if (is_ascii(text)) {
        std::string out(text);
        for (char& c : out)
            if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
        return out;
    }
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<UCaseMap, decltype(&ucasemap_close)> map(ucasemap_open("", U_FOLD_CASE_DEFAULT, &status),
                                                             &ucasemap_close);
    if (U_FAILURE(status)) return std::string(text);
    // Full lower-casing can grow a text (U+0130 becomes two code points).
    std::string out(text.size() * 3 / 2 + 8, '\0');
    for (int attempt = 0; attempt < 2; ++attempt) {
        // ICU returns at once when handed a failing status, so the overflow of the first attempt
        // must be cleared before the second.
        status = U_ZERO_ERROR;
        int32_t length = ucasemap_utf8ToLower(map.get(), out.data(), int32_t(out.size()), text.data(),
                                              int32_t(text.size()), &status);
        if (status == U_BUFFER_OVERFLOW_ERROR) {
            // On overflow ICU still reports the full length needed, so the second attempt has
            // room.
            out.assign(std::size_t(length), '\0');
            continue;
        }
        if (U_FAILURE(status)) return std::string(text);
        out.resize(std::size_t(length));
        return out;
    }
    return std::string(text);
}

bool ascii_bytes_equal_ignoring_case(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    // Sixteen bytes at a time: equal blocks (the usual case) need no folding.
    constexpr std::size_t k_block = 16;
    for (std::size_t i = 0; i < a.size(); i += k_block) {
        // The last block may be short: 20 bytes are compared as 16, then 4.
        const std::size_t end = std::min(a.size(), i + k_block);
        if (std::memcmp(a.data() + i, b.data() + i, end - i) == 0) continue;
        for (std::size_t k = i; k < end; ++k)
            if (ascii_lower(a[k]) != ascii_lower(b[k])) return false;
    }
    return true;
}

}  // namespace corvalind
