#pragma once
// Numbers to and from text, the same in every locale: what goes into a file, a command line, a page or a JSON text
// is written and read here, never by the C library's locale-dependent printf, strtod or streams. Every reader
// refuses what it does not take whole, so a stray byte never passes for a smaller number.

#include <cstddef>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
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

// A whole text as a decimal floating-point number: an optional sign ("+" or "-"), then digits with an optional
// point (a digit on at least one side) and an optional exponent ("e" or "E", an optional sign, digits), or inf,
// infinity or nan in any case. No white space, no hexadecimal, no "nan(…)". As C reads such a text, a value beyond
// the range of a double is infinite and one below its smallest step is zero, each with its sign.
std::optional<double> parse_floating_point(std::string_view text);

// The value of one hexadecimal digit (0-9, a-f, A-F), or -1 for any other byte.
int hex_digit_value(char c);

// `value` with exactly `decimals` digits after a point, rounded as the C locale's "%.Nf" rounds; "inf", "-inf" or
// "nan" when it is not finite.
std::string format_fixed(double value, int decimals);

// The shortest decimal text that reads back as the same double: 2, 0.5, 1.25, 1e+21.
std::string format_shortest(double value);

}  // namespace corvalind
