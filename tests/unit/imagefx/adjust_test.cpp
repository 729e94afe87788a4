/*
 * Checks brightness, contrast, saturation and temperature on RGBA pixels with exact byte results.
 * Single pixels go through apply_adjust_params, which takes the settings from JSON, and whole
 * buffers through apply_adjust_values, which takes them as floats; both work in place. The cases
 * cover clamping, truncation, unchanged alpha and settings that must do nothing, and the last test
 * requires a long run to equal the same pixels done one at a time.
 */
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "imagefx/adjust.hpp"

namespace corvalind {
namespace {

using nlohmann::json;
using Pixel = std::array<std::uint8_t, 4>;

// Puts one pixel through a 1 by 1 picture, whose four samples are exactly the bytes of the pixel.
Pixel adjusted(Pixel px, const json& params) {
    Picture p = make_picture(1, 1, PixelLayout::Rgba8);
    std::copy(px.begin(), px.end(), p.samples.begin());
    apply_adjust_params(p, params);
    return {p.samples[0], p.samples[1], p.samples[2], p.samples[3]};
}

struct AdjustCase {
    const char* name;
    Pixel in;
    json params;
    Pixel out;
};

TEST(Adjust, PixelCases) {
    // Results are cut, not rounded: the grey 117 agrees with the Rec. 709 weighting 0.2126·200 +
    // 0.7152·100 + 0.0722·50 = 117.65. Contrast turns around 128, so at 100 the value 200 rises to
    // 255 and 100 falls to 64, while at -100 they close in to 159 and 115.
    const AdjustCase cases[] = {
        {"empty params", {10, 20, 30, 40}, json::object(), {10, 20, 30, 40}},
        {"all zero",
         {10, 20, 30, 40},
         {{"brightness", 0}, {"contrast", 0.0}, {"saturation", -0}, {"temperature", 0}},
         {10, 20, 30, 40}},
        {"tiny brightness runs the pass", {10, 20, 30, 255}, {{"brightness", 0.0000001}}, {10, 20, 30, 255}},
        {"brightness 100 on black", {0, 0, 0, 255}, {{"brightness", 100}}, {255, 255, 255, 255}},
        {"brightness 1000 as 100", {0, 0, 0, 255}, {{"brightness", 1000}}, {255, 255, 255, 255}},
        {"brightness as text changes nothing", {0, 0, 0, 255}, {{"brightness", "100"}}, {0, 0, 0, 255}},
        {"contrast 100", {200, 100, 50, 128}, {{"contrast", 100}}, {255, 64, 0, 128}},
        {"contrast -100", {200, 100, 50, 128}, {{"contrast", -100}}, {159, 115, 93, 128}},
        {"saturation -100 gives grey", {200, 100, 50, 128}, {{"saturation", -100}}, {117, 117, 117, 128}},
        {"temperature 100", {200, 100, 50, 128}, {{"temperature", 100}}, {255, 115, 0, 128}},
        {"brightness 0.5 truncates", {10, 20, 30, 255}, {{"brightness", 0.5}}, {11, 21, 31, 255}},
        {"alpha 0 kept, colour adjusted",
         {128, 128, 128, 0},
         {{"brightness", 10}, {"contrast", 20}, {"saturation", 30}, {"temperature", -40}},
         {133, 151, 181, 0}},
    };
    for (const auto& c : cases) EXPECT_EQ(adjusted(c.in, c.params), c.out) << c.name;
    // Integers of either sign read like floats; a boolean counts as 0.
    EXPECT_EQ(adjusted({100, 100, 100, 255},
                       {{"brightness", json(std::uint64_t(10))}, {"contrast", json(std::int64_t(-10))}}),
              adjusted({100, 100, 100, 255}, {{"brightness", 10.0}, {"contrast", -10.0}, {"saturation", true}}));
    // Not an object: nothing happens.
    EXPECT_EQ(adjusted({1, 2, 3, 4}, json::array({100})), (Pixel{1, 2, 3, 4}));
}

TEST(Adjust, NeutralValuesDoNotTouchTheBuffer) {
    // A null buffer would crash if the shortcut read it.
    apply_adjust_values(nullptr, 1'000'000, AdjustValues{});
    Picture empty = make_picture(0, 0, PixelLayout::Rgba8);
    // Brightness 50 is not neutral, so the shortcut does not apply and the pass itself has to cope
    // with zero pixels.
    apply_adjust_params(empty, {{"brightness", 50}});
    EXPECT_TRUE(empty.samples.empty());
}

TEST(Adjust, WholeBufferMatchesPixelByPixel) {
    // Every byte value in every channel, odd length so a vector tail runs too.
    const std::size_t count = 256 * 3 + 7;
    std::vector<std::uint8_t> buffer(count * 4);
    // Channel c of pixel p gets 29·p + 7·c modulo 256. As 29 is odd, each channel runs through all
    // 256 values in 256 pixels; without the i / 4 term the step would be 28 and reach just 64 of
    // them.
    for (std::size_t i = 0; i < buffer.size(); ++i) buffer[i] = std::uint8_t((i * 7 + i / 4) & 0xFF);
    const AdjustValues values{37.0f, -23.0f, 61.0f, 12.5f};
    // Copied before either pass, because both overwrite their input.
    std::vector<std::uint8_t> one_by_one = buffer;
    for (std::size_t i = 0; i < count; ++i) apply_adjust_values(one_by_one.data() + i * 4, 1, values);
    apply_adjust_values(buffer.data(), count, values);
    EXPECT_EQ(buffer, one_by_one);
}

}  // namespace
}  // namespace corvalind
