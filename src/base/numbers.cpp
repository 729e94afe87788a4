/*
 * Converts between numbers and text without consulting the locale. The integer readers test for
 * overflow before each step and return nothing rather than a wrapped value. The floating-point
 * reader checks the grammar itself, then leaves the conversion to from_chars and uses its own
 * digit count to settle results outside the range. The writers wrap to_chars and return an empty
 * string if it fails.
 */
#include "base/numbers.hpp"

#include <algorithm>
#include <charconv>

#include "base/text_case.hpp"

namespace corvalind {

namespace {

constexpr bool is_digit(char c) { return c >= '0' && c <= '9'; }

// ASCII case folded by hand: this file is also built into the PDF engine module, which links no ICU.
bool is_word_in_any_case(std::string_view text, std::string_view lower_case_word) {
    // Sizes are compared first because std::equal reads as many characters of the word as the text
    // has. Only the text is folded, so the word must be given in lower case.
    return text.size() == lower_case_word.size() && std::equal(text.begin(), text.end(), lower_case_word.begin(),
                                                               [](char a, char b) { return ascii_lower(a) == b; });
}

}  // namespace

std::optional<std::uint64_t> parse_digits_up_to(std::string_view text, std::uint64_t max) {
    if (text.empty()) return std::nullopt;
    std::uint64_t value = 0;
    for (char c : text) {
        if (!is_digit(c)) return std::nullopt;
        const auto digit = std::uint64_t(c - '0');
        // Tests value * 10 + digit against max without computing it. With max 255, "256" reaches
        // value 25 and digit 6, and 25 > (255 - 6) / 10 = 24 refuses it; for "255" the limit is 25
        // and it passes. The digit > max test keeps the subtraction from wrapping when max is
        // below 9.
        if (digit > max || value > (max - digit) / 10) return std::nullopt;
        value = value * 10 + digit;
    }
    return value;
}

std::optional<std::uint64_t> parse_digits_of_length_up_to(std::string_view text, std::size_t max_digits) {
    if (text.size() > max_digits) return std::nullopt;
    // The length limit alone does not prevent overflow, as 20 digits can exceed 64 bits; the
    // default max refuses those.
    return parse_digits_up_to(text);
}

std::size_t leading_digit_count(std::string_view text) {
    std::size_t n = 0;
    while (n < text.size() && is_digit(text[n])) ++n;
    return n;
}

std::optional<std::uint64_t> parse_octal_field(std::string_view field) {
    std::size_t i = 0;
    while (i < field.size() && field[i] == ' ') ++i;
    const std::size_t first_digit = i;
    std::uint64_t value = 0;
    for (; i < field.size() && field[i] >= '0' && field[i] <= '7'; ++i) {
        // Below 2^60, one more digit gives at most 2^63 - 1. "0000644" followed by a NUL reads as
        // 6 * 64 + 4 * 8 + 4 = 420.
        if (value >> 60) return std::nullopt;
        value = value * 8 + std::uint64_t(field[i] - '0');
    }
    // A field of nothing but spaces or NULs is refused, not read as zero.
    if (i == first_digit) return std::nullopt;
    for (; i < field.size(); ++i)
        if (field[i] != ' ' && field[i] != '\0') return std::nullopt;
    return value;
}

std::optional<double> parse_floating_point(std::string_view text) {
    bool negative = false;
    if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
        // The sign is removed here because from_chars takes no leading "+". A second sign, as in
        // "+-1", then fails for want of digits.
        negative = text.front() == '-';
        text.remove_prefix(1);
    }
    const double sign = negative ? -1.0 : 1.0;
    if (is_word_in_any_case(text, "inf") || is_word_in_any_case(text, "infinity"))
        return sign * std::numeric_limits<double>::infinity();
    if (is_word_in_any_case(text, "nan")) return std::numeric_limits<double>::quiet_NaN();

    // The grammar is checked here, as from_chars alone would take "nan(…)". On the way, where the first significant
    // digit stands (the digits before the point, or minus the zeros after it): with the exponent, it tells a value
    // too large for a double from one too small.
    std::size_t i = 0, digits = 0;
    // "123.4" gives 3 and "007" gives 1. After the point the first nonzero digit is counted down
    // too, so "0.001" gives -3.
    std::int64_t magnitude = 0;
    bool significant = false;
    for (; i < text.size() && is_digit(text[i]); ++i, ++digits) {
        significant = significant || text[i] != '0';
        if (significant) ++magnitude;
    }
    if (i < text.size() && text[i] == '.')
        for (++i; i < text.size() && is_digit(text[i]); ++i, ++digits) {
            if (!significant) --magnitude;
            significant = significant || text[i] != '0';
        }
    if (digits == 0) return std::nullopt;
    std::int64_t exponent = 0;
    if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
        ++i;
        const bool exponent_negative = i < text.size() && text[i] == '-';
        if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
        const std::size_t start = i;
        // The cap keeps a long exponent from overflowing while its digits are still consumed; a
        // million is already far outside a double's range.
        for (; i < text.size() && is_digit(text[i]); ++i)
            exponent = std::min<std::int64_t>(exponent * 10 + (text[i] - '0'), 1'000'000);
        if (i == start) return std::nullopt;
        if (exponent_negative) exponent = -exponent;
    }
    if (i != text.size()) return std::nullopt;

    double value = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value, std::chars_format::general);
    // from_chars reports both directions with this one code and leaves value untouched. "1e400"
    // has 1 + 400 > 0 and becomes infinite; "0.001e-400" has -3 - 400 and becomes zero.
    if (ec == std::errc::result_out_of_range)
        return sign * (magnitude + exponent > 0 ? std::numeric_limits<double>::infinity() : 0.0);
    if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
    // Multiplying keeps the sign of zero, so "-0" reads as negative zero.
    return sign * value;
}

int hex_digit_value(char c) {
    if (is_digit(c)) return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

std::string format_fixed(double value, int decimals) {
    // Room for the 309 digits of the largest double and the decimals asked for.
    std::string out(std::size_t(330 + std::max(decimals, 0)), '\0');
    // A negative count of decimals is treated as zero. Sign, 309 digits and point take 311
    // characters, within the 330 set aside.
    const auto [end, ec] =
        std::to_chars(out.data(), out.data() + out.size(), value, std::chars_format::fixed, std::max(decimals, 0));
    out.resize(ec == std::errc() ? std::size_t(end - out.data()) : 0);
    return out;
}

std::string format_shortest(double value) {
    // The longest shortest form of a double, such as "-2.2250738585072014e-308", takes 24
    // characters.
    char buf[32];
    const auto [end, ec] = std::to_chars(buf, buf + sizeof buf, value);
    return ec == std::errc() ? std::string(buf, end) : std::string();
}

}  // namespace corvalind
