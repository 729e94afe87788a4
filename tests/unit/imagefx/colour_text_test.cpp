/*
 * Checks two colour readers against tables of text and expected bytes. parse_hex_rgb() reports
 * refusal with an empty optional, while parse_rgba_colour() hands back the caller's fallback. The
 * second table is read once under the starting locale and again under each decimal-comma locale,
 * with the same results expected.
 */
#include "imagefx/colour_text.hpp"

#include <gtest/gtest.h>

#include "imagefx/editor_canvas.hpp"
#include "support/decimal_comma_locale.hpp"

namespace corvalind {
namespace {

using Rgb = std::array<std::uint8_t, 3>;

TEST(ColourText, HexColours) {
    struct Case {
        std::string_view text;
        std::optional<Rgb> required, optional;  // with the "#" required, and optional
    };
    // Only three or six digits pass, so four, seven and eight are refused, and so is a second "#".
    // The U+FB00 literal is split because a hex escape takes all the hex digits after it, and
    // would swallow the "0".
    const Case cases[] = {
        {"#ff4d24", Rgb{255, 77, 36}, Rgb{255, 77, 36}},
        {"#0a0B0c", Rgb{10, 11, 12}, Rgb{10, 11, 12}},
        {"#F80", Rgb{255, 136, 0}, Rgb{255, 136, 0}},  // each digit d as d × 17
        {"f80", std::nullopt, Rgb{255, 136, 0}},
        {"ffffff", std::nullopt, Rgb{255, 255, 255}},
        {"##fff", std::nullopt, std::nullopt},
        {"#", std::nullopt, std::nullopt},
        {"", std::nullopt, std::nullopt},
        {"#ffff", std::nullopt, std::nullopt},
        {"#fffffff", std::nullopt, std::nullopt},
        {"#ffffff00", std::nullopt, std::nullopt},
        {"#ggg000", std::nullopt, std::nullopt},
        {"#12 456", std::nullopt, std::nullopt},
        {"#\xEF\xAC\x80"
         "0",
         std::nullopt, std::nullopt},  // U+FB00, three bytes
    };
    for (const Case& c : cases) {
        EXPECT_EQ(parse_hex_rgb(c.text, HashMark::Required), c.required) << '"' << c.text << '"';
        EXPECT_EQ(parse_hex_rgb(c.text, HashMark::Optional), c.optional) << '"' << c.text << '"';
    }
}

// The editor's glass tints and shadow colours, read the same on a French desktop as anywhere.
TEST(ColourText, RgbaColoursInEveryLocale) {
    struct Case {
        std::string text;
        std::array<std::uint8_t, 4> rgba;
    };
    // No accepted row gives these four values, so getting them back means the text was refused.
    // Even "rgb(1,2,3,4)" read leniently would differ, its alpha of 4 being held to 1 and stored
    // as 255.
    const CanvasColour fallback{1, 2, 3, 4};
    // Alpha is a fraction scaled to 255 and rounded: .28 gives 71.4, so 71, and 0.42 gives 107.1,
    // so 107. Out-of-range numbers are clamped, but nan and the overflowing 1e999 refuse the whole
    // colour.
    const Case cases[] = {
        {"rgba(255,255,255,.28)", {255, 255, 255, 71}},
        {"rgba(10, 12, 16, 0.42)", {10, 12, 16, 107}},
        {"rgb(40,110,255)", {40, 110, 255, 255}},
        {"rgba(255,150,40,+.28)", {255, 150, 40, 71}},
        {"rgba(300,-5,127.5,2)", {255, 0, 128, 255}},  // channels and alpha held to their ranges
        {"rgba(255,255,255,.28", {1, 2, 3, 4}},
        {"rgba(255,255,255,0,28)", {1, 2, 3, 4}},  // a decimal comma is one part too many
        {"rgba(255,255,255)", {1, 2, 3, 4}},
        {"rgb(1,2,3,4)", {1, 2, 3, 4}},
        {"rgba(255,255,255,nan)", {1, 2, 3, 4}},
        {"rgba(255,255,1e999,.5)", {1, 2, 3, 4}},
        {"rgba(0x10,0,0,1)", {1, 2, 3, 4}},
        {"rgba(,0,0,1)", {1, 2, 3, 4}},
        {"hsl(0,0%,0%)", {1, 2, 3, 4}},
    };
    auto read = [&](const std::string& text) {
        const CanvasColour c = parse_rgba_colour(text, fallback);
        return std::array<std::uint8_t, 4>{c.r, c.g, c.b, c.a};
    };
    for (const Case& c : cases) EXPECT_EQ(read(c.text), c.rgba) << c.text;
    for (const char* name : testing::k_decimal_comma_locales) {
        testing::DecimalCommaLocale locale(name);
        // A missing locale fails the test here; otherwise the rows would be read again under a
        // decimal point and prove nothing.
        ASSERT_TRUE(locale.active()) << name << " is missing: scripts/install-deps.sh generates it";
        for (const Case& c : cases) EXPECT_EQ(read(c.text), c.rgba) << c.text << " in " << name;
    }
}

}  // namespace
}  // namespace corvalind
