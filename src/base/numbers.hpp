#pragma once
// Numbers read from text: every reader refuses what it does not take whole, so a stray byte never passes for a
// smaller number.

#include <cstddef>
#include <cstdint>
#include <limits>
#include <optional>
#include <string_view>

namespace corvalind {

// At least one ASCII digit and nothing else (no sign, no space), as a value no larger than `max`.
std::optional<std::uint64_t> parse_digits_up_to(std::string_view text,
                                                std::uint64_t max = std::numeric_limits<std::uint64_t>::max());

// At least one and at most `max_digits` ASCII digits (leading zeros count) and nothing else.
std::optional<std::uint64_t> parse_digits_of_length_up_to(std::string_view text, std::size_t max_digits);

// How many ASCII digits start `text`.
std::size_t leading_digit_count(std::string_view text);

// A tar-style octal field: spaces, at least one digit 0 to 7, then only spaces or NULs; refused once the value
// passes 63 bits.
std::optional<std::uint64_t> parse_octal_field(std::string_view field);

// A whole text as a floating-point number: an optional sign ("+" or "-"), digits with an optional point and
// exponent, or inf/infinity/nan; no white space. Values beyond the range of a double are refused.
std::optional<double> parse_floating_point(std::string_view text);

}  // namespace corvalind
