#pragma once
// Colours as the pages write them in hexadecimal: one reader for the
// annotation marks and the editor's fills.

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

namespace corvalind {

// Whether the "#" before the digits must be there or may be left out.
enum class HashMark { Required, Optional };

// "#rrggbb", or "#rgb" with each digit d standing for d × 17, in hexadecimal
// digits of either case; the "#" as `hash` asks. Red, green and blue; any
// other text is none.
std::optional<std::array<std::uint8_t, 3>> parse_hex_rgb(std::string_view text, HashMark hash);

}  // namespace corvalind
