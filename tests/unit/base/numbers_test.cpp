/*
 * Fixes which texts the number readers accept and what the writers produce. The readers take a
 * whole text or refuse it with an empty optional; blanks are allowed just in octal fields. The
 * tables pair an input with its limit and result, and dwell on the edges: overflow, leading zeros,
 * signs and stray characters. The last test writes and reads the same values under locales with a
 * decimal comma, feeding the shortest form back to the reader to show that the value survives the
 * trip.
 */
#include "base/numbers.hpp"

#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <string>
#include <vector>

#include "support/decimal_comma_locale.hpp"

namespace corvalind {
namespace {

// The largest 64-bit value, 18446744073709551615.
constexpr std::uint64_t k_max = std::numeric_limits<std::uint64_t>::max();

TEST(Numbers, DigitsUpToAMaximum) {
    struct Case {
        std::string_view text;
        std::uint64_t max;
        std::optional<std::uint64_t> expected;
    };
    // Overflow has to be noticed before it happens: 18446744073709551616 would wrap round to 0 and
    // look valid. In the row with "9" and a maximum of 3, an unsigned check that takes the digit
    // from the maximum first would wrap as well. The maximum itself is allowed, so 120 passes and
    // 121 does not.
    const Case cases[] = {
        {"0", k_max, 0},
        {"007", k_max, 7},
        {"18446744073709551615", k_max, k_max},
        {"18446744073709551616", k_max, std::nullopt},  // one past 64 bits
        {"99999999999999999999", k_max, std::nullopt},
        {"120", 120, 120},
        {"121", 120, std::nullopt},
        {"9", 3, std::nullopt},  // a digit larger than the maximum itself
        {"0", 0, 0},
        {"", k_max, std::nullopt},
        {"+1", k_max, std::nullopt},
        {"-1", k_max, std::nullopt},
        {" 1", k_max, std::nullopt},
        {"1 ", k_max, std::nullopt},
        {"1a", k_max, std::nullopt},
        {"0x1", k_max, std::nullopt},
        {"1.0", k_max, std::nullopt},
        {"\xD9\xA3", k_max, std::nullopt},  // ARABIC-INDIC DIGIT THREE
    };
    for (const Case& c : cases)
        EXPECT_EQ(parse_digits_up_to(c.text, c.max), c.expected) << '"' << c.text << "\" max " << c.max;
}

TEST(Numbers, DigitsOfALimitedLength) {
    struct Case {
        std::string_view text;
        std::size_t max_digits;
        std::optional<std::uint64_t> expected;
    };
    // The limit counts characters, not the size of the value, so ten digits are refused at a limit
    // of 9 even when they mean 1. Nineteen nines are still below 18446744073709551615, so a text
    // of up to 19 digits cannot overflow 64 bits.
    const Case cases[] = {
        {"123456789", 9, 123456789},
        {"1234567890", 9, std::nullopt},
        {"000000001", 9, 1},
        {"0000000001", 9, std::nullopt},  // leading zeros count
        {"9999999999999999999", 19, 9999999999999999999ull},
        {"00000000000000000001", 19, std::nullopt},
        {"", 9, std::nullopt},
        {"12a", 9, std::nullopt},
        {"-12", 9, std::nullopt},
    };
    for (const Case& c : cases)
        EXPECT_EQ(parse_digits_of_length_up_to(c.text, c.max_digits), c.expected)
            << '"' << c.text << "\" of " << c.max_digits;
}

TEST(Numbers, LeadingDigitCount) {
    EXPECT_EQ(leading_digit_count(""), 0u);
    EXPECT_EQ(leading_digit_count("abc"), 0u);
    EXPECT_EQ(leading_digit_count("12 34"), 2u);
    EXPECT_EQ(leading_digit_count("0987"), 4u);
    EXPECT_EQ(leading_digit_count("-1"), 0u);
}

TEST(Numbers, OctalFields) {
    using namespace std::string_literals;
    struct Case {
        std::string text;
        std::optional<std::uint64_t> expected;
    };
    // A field may start with spaces and end in spaces or NULs, but needs at least one digit, and
    // nothing may follow the padding. "0000644" is 6*64 + 4*8 + 4 = 420. Twenty-one sevens fill 63
    // bits and pass; one more is refused. The s suffix keeps the NUL bytes, at which a plain
    // literal would be cut short.
    const Case cases[] = {
        {"0000644", 0644},
        {"  644 ", 0644},
        {"00000001750\0"s, 01750},
        {"17 \0\0 "s, 017},
        {"0", 0},
        {"777777777777777777777", 0777777777777777777777ull},  // 63 bits
        {"7777777777777777777777", std::nullopt},  // past 63 bits
        {"", std::nullopt},
        {"   ", std::nullopt},
        {"\0\0"s, std::nullopt},
        {"8", std::nullopt},
        {"64 4", std::nullopt},
        {"644\0x"s, std::nullopt},
        {"+644", std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(parse_octal_field(c.text), c.expected) << '"' << c.text << '"';
}

TEST(Numbers, FloatingPoint) {
    struct Case {
        std::string_view text;
        std::optional<double> expected;
    };
    constexpr double inf = std::numeric_limits<double>::infinity();
    // Whether a value is too large or too small depends on digits and exponent together: 0.001e312
    // is 1e309, beyond a double, and 100000e-330 is 1e-325, which rounds to zero. A zero stays
    // zero even when its exponent fits no integer type. One plus sign is accepted, but no second
    // sign after it.
    const Case cases[] = {
        {"1.5", 1.5},
        {"+2", 2.0},
        {"-0.25", -0.25},
        {"1e3", 1000.0},
        {"1E-1", 0.1},
        {"2.5e+2", 250.0},
        {".5", 0.5},
        {"5.", 5.0},
        {"007", 7.0},
        {"inf", inf},
        {"-Infinity", -inf},
        {"1e999", inf},  // beyond a double: infinite, as C reads it
        {"-1e999", -inf},
        {"0.001e312", inf},
        {"1e-999", 0.0},  // below its smallest step: zero
        {"100000e-330", 0.0},
        {"0e99999999999999999999", 0.0},
        {"4e-320", 4e-320},  // a subnormal is still a value
        {"+-1", std::nullopt},
        {"++1", std::nullopt},
        {"", std::nullopt},
        {"+", std::nullopt},
        {"-", std::nullopt},
        {".", std::nullopt},
        {"e5", std::nullopt},
        {"1e", std::nullopt},
        {"1e+", std::nullopt},
        {" 1", std::nullopt},
        {"1 ", std::nullopt},
        {"0x10", std::nullopt},
        {"nan(1)", std::nullopt},
        {"infinit", std::nullopt},
        {"1,5", std::nullopt},
        {"1.5.", std::nullopt},
        {"abc", std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(parse_floating_point(c.text), c.expected) << '"' << c.text << '"';
    // NaN is unequal even to itself, so these rows cannot stand in the table.
    EXPECT_TRUE(std::isnan(*parse_floating_point("nan")));
    EXPECT_TRUE(std::isnan(*parse_floating_point("-NaN")));
    // Negative zero compares equal to zero, so the sign has to be looked at separately.
    EXPECT_TRUE(std::signbit(*parse_floating_point("-1e-999")));
}

TEST(Numbers, HexDigits) {
    const std::string_view digits = "0123456789abcdef", upper = "ABCDEF";
    for (std::size_t i = 0; i < digits.size(); ++i) EXPECT_EQ(hex_digit_value(digits[i]), int(i));
    for (std::size_t i = 0; i < upper.size(); ++i) EXPECT_EQ(hex_digit_value(upper[i]), int(i) + 10);
    // Most of these are the neighbours of the accepted ranges: '/' and ':' around the digits, '@'
    // before 'A', '`' before 'a'. Where char is signed, '\xEF' is negative and would land in front
    // of a table if used as an index directly.
    for (char c : {'g', 'G', '/', ':', '@', '`', ' ', '\0', '\xEF'}) EXPECT_EQ(hex_digit_value(c), -1) << int(c);
}

TEST(Numbers, Writers) {
    struct Case {
        double value;
        int decimals;
        std::string_view fixed;
        std::string_view shortest;
    };
    constexpr double inf = std::numeric_limits<double>::infinity();
    // The shortest form takes whichever notation has fewer characters: "5e-04" has five against
    // six for "0.0005", but "3000" has four against five for "3e+03". Negative zero keeps its sign
    // in both forms.
    const Case cases[] = {
        {1.5, 3, "1.500", "1.5"},
        {12.3456, 3, "12.346", "12.3456"},
        {0.0005, 3, "0.001", "5e-04"},  // stored just above the half; the exponent form is shorter
        {2.5, 0, "2", "2.5"},  // halves go to even, as printf rounds
        {3205.0, 0, "3205", "3205"},
        {-0.25, 2, "-0.25", "-0.25"},
        {-0.0, 1, "-0.0", "-0"},
        {3000.0, 2, "3000.00", "3000"},
        {1e21, 0, "1000000000000000000000", "1e+21"},
        {inf, 3, "inf", "inf"},
        {-inf, 3, "-inf", "-inf"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(format_fixed(c.value, c.decimals), c.fixed) << c.value;
        EXPECT_EQ(format_shortest(c.value), c.shortest) << c.value;
    }
    EXPECT_EQ(format_shortest(1.7976931348623157e308), "1.7976931348623157e+308");
    const std::string largest = format_fixed(1.7976931348623157e308, 4);
    // The largest double has 309 digits before the point; the point and four decimals add 5,
    // making 314 characters, all of which must come through.
    EXPECT_EQ(largest.size(), 309u + 5u);
    EXPECT_EQ(largest.substr(0, 6), "179769");
    EXPECT_EQ(largest.substr(largest.size() - 5), ".0000");
    EXPECT_EQ(format_fixed(std::numeric_limits<double>::quiet_NaN(), 2), "nan");
}

// What a French or German desktop sets (LC_NUMERIC with a decimal comma) changes no text written or read here.
TEST(Numbers, TheSameTextsInADecimalCommaLocale) {
    const double values[] = {1.5, 0.28, -2.75, 1234.5678, 1e-7, 6.02e23};
    // Copied into a string because a later setlocale or localeconv call may overwrite what the
    // pointer refers to.
    const std::string before = std::localeconv()->decimal_point;
    for (const char* name : testing::k_decimal_comma_locales) {
        SCOPED_TRACE(name);
        std::vector<std::string> fixed, shortest;
        // The expected texts are written before the locale changes, so the comparison below is
        // with this process's ordinary output.
        for (double v : values) fixed.push_back(format_fixed(v, 3)), shortest.push_back(format_shortest(v));
        {
            testing::DecimalCommaLocale locale(name);
            // A locale that is not installed fails the test; without the comma in force the checks
            // below would pass and prove nothing.
            ASSERT_TRUE(locale.active()) << name << " is missing: scripts/install-deps.sh generates it";
            for (std::size_t i = 0; i < std::size(values); ++i) {
                EXPECT_EQ(format_fixed(values[i], 3), fixed[i]);
                EXPECT_EQ(format_shortest(values[i]), shortest[i]);
                // Exact equality is right here: the shortest form has just enough digits to read
                // back as the same double.
                EXPECT_EQ(parse_floating_point(shortest[i]), values[i]) << shortest[i];
            }
            EXPECT_EQ(format_fixed(3000, 2), "3000.00");
            EXPECT_EQ(parse_floating_point(".28"), 0.28);
            EXPECT_EQ(parse_floating_point("+1.5e1"), 15.0);
            EXPECT_EQ(parse_floating_point("1,5"), std::nullopt);
            EXPECT_EQ(parse_floating_point("1e999"), std::numeric_limits<double>::infinity());
        }
        EXPECT_EQ(std::string(std::localeconv()->decimal_point), before);  // restored
    }
}

}  // namespace
}  // namespace corvalind
