/*
 * Turns a short hexadecimal colour text into three bytes, refusing the whole text at the first
 * thing that does not fit.
 */
#include "imagefx/colour_text.hpp"

#include "base/numbers.hpp"

namespace corvalind {

std::optional<std::array<std::uint8_t, 3>> parse_hex_rgb(std::string_view text, HashMark hash) {
    if (!text.empty() && text.front() == '#')
        text.remove_prefix(1);
    else if (hash == HashMark::Required)
        return std::nullopt;
    // Checked before the loop because `digits` holds six values at most.
    if (text.size() != 6 && text.size() != 3) return std::nullopt;
    int digits[6];
    for (std::size_t i = 0; i < text.size(); ++i)
        if ((digits[i] = hex_digit_value(text[i])) < 0) return std::nullopt;
    // d × 17 equals d × 16 + d, so "f80" gives 255, 136, 0 just as "ff8800" does.
    if (text.size() == 3)
        return std::array{std::uint8_t(digits[0] * 17), std::uint8_t(digits[1] * 17), std::uint8_t(digits[2] * 17)};
    return std::array{std::uint8_t(digits[0] * 16 + digits[1]), std::uint8_t(digits[2] * 16 + digits[3]),
                      std::uint8_t(digits[4] * 16 + digits[5])};
}

}  // namespace corvalind
