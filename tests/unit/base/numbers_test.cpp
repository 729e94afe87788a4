#include "base/numbers.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

namespace corvalind {
namespace {

constexpr std::uint64_t k_max = std::numeric_limits<std::uint64_t>::max();

TEST(Numbers, DigitsUpToAMaximum) {
    struct Case {
        std::string_view text;
        std::uint64_t max;
        std::optional<std::uint64_t> expected;
    };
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
    const Case cases[] = {
        {"1.5", 1.5},
        {"+2", 2.0},
        {"-0.25", -0.25},
        {"1e3", 1000.0},
        {".5", 0.5},
        {"5.", 5.0},
        {"+-1", std::nullopt},
        {"++1", std::nullopt},
        {"", std::nullopt},
        {"+", std::nullopt},
        {" 1", std::nullopt},
        {"1 ", std::nullopt},
        {"0x10", std::nullopt},
        {"1e999", std::nullopt},
        {"1,5", std::nullopt},
        {"abc", std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(parse_floating_point(c.text), c.expected) << '"' << c.text << '"';
    EXPECT_TRUE(std::isinf(*parse_floating_point("inf")));
    EXPECT_TRUE(std::isinf(*parse_floating_point("-infinity")));
    EXPECT_TRUE(std::isnan(*parse_floating_point("nan")));
}

}  // namespace
}  // namespace corvalind
