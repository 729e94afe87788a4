/*
 * Supplies the inputs of pixel-exact composition tests and the hash their results are reduced to.
 * Each entry of background_cases() pairs a picture's layout and size with a JSON plan;
 * seeded_picture() can make a picture of that size, and picture_hash() turns one into 64 bits.
 * Nothing is kept between calls and all arithmetic is on integers, so equal arguments give equal
 * bytes. Constants, loop order and plan values therefore all feed the fixed hashes.
 */
#pragma once
// The Add background compositions whose pixels are held to fixed hashes
// (editor_background_test.cpp): every fill, whole and half-pixel places,
// opaque and translucent pictures, ratios, shadows and edges, on small
// pictures made here from a fixed seed. The hashes were taken from the
// whole-canvas composition as it stood before the composition went row by
// row; a change to what a composition draws changes them on purpose only.

#include <cstdint>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "convert/picture.hpp"

namespace corvalind::testing {

// The entries of background_cases() are filled by position, so a new field goes last with a
// default, as fill_picture does.
struct BackgroundCase {
    std::string name;
    PixelLayout layout;
    std::uint32_t width, height;
    nlohmann::json plan;
    bool fill_picture = false;  // the installed background below
};

// Noise over a smooth ramp, translucent in parts for Rgba8.
inline Picture seeded_picture(std::uint32_t width, std::uint32_t height, PixelLayout layout, std::uint32_t seed) {
    Picture p;
    p.width = width;
    p.height = height;
    p.layout = layout;
    const std::size_t bpp = layout == PixelLayout::Rgb8 ? 3 : 4;
    p.samples.resize(std::size_t(width) * height * bpp);
    // Unsigned arithmetic wraps modulo 2^32, so the sequence is the same on every platform. The
    // state moves on once for each sample, alpha included, so Rgb8 and Rgba8 pictures of one seed
    // part after the first pixel.
    std::uint32_t state = seed * 2654435761u + 1;
    for (std::uint32_t y = 0; y < height; ++y)
        for (std::uint32_t x = 0; x < width; ++x) {
            std::uint8_t* px = p.row(y) + std::size_t(x) * bpp;
            for (std::size_t c = 0; c < bpp; ++c) {
                state = state * 1664525u + 1013904223u;
                // The ramp gets noise of 0 to 31 from the state's top five bits, then wraps
                // instead of saturating: 254 + 31 = 285 is stored as 29. The third channel's ramp
                // can pass 255 by itself in a tall picture.
                const unsigned ramp = (c == 0 ? x * 255 / width : c == 1 ? y * 255 / height : (x + y) * 127 / width);
                px[c] = std::uint8_t((ramp + (state >> 27)) & 0xFF);
            }
            // Replaces the noise just written with 0 or a value from 128 to 255: (1, 1) gives 10 %
            // 5 == 0, so 0, while (10, 13) gives 109 % 5 == 4, so 128 + 130 % 128 = 130.
            if (bpp == 4) px[3] = std::uint8_t((x * 7 + y * 3) % 5 == 0 ? 0 : 128 + ((x * y) % 128));
        }
    return p;
}

// Xor then multiply, byte by byte, so the order of bytes counts as well as their values. The sides
// go in first, low byte first and width and height in turn, which tells apart two shapes that hold
// the same bytes.
inline std::uint64_t picture_hash(const Picture& p) {
    std::uint64_t h = 1469598103934665603ull;
    auto eat = [&h](std::uint8_t b) {
        h ^= b;
        h *= 1099511628211ull;
    };
    for (int i = 0; i < 4; ++i) eat(std::uint8_t(p.width >> (8 * i))), eat(std::uint8_t(p.height >> (8 * i)));
    for (std::uint32_t y = 0; y < p.height; ++y) {
        const std::uint8_t* row = p.row(y);
        for (std::size_t i = 0; i < p.row_bytes(); ++i) eat(row[i]);
    }
    return h;
}

// The nested braces rely on nlohmann's rule that a list becomes an object only if every element is
// a pair starting with a string. So "stops" is an array of strings and "blobs" an array of
// objects.
inline std::vector<BackgroundCase> background_cases() {
    using nlohmann::json;
    const json frost = {{"cat", "glass"}, {"tint", "rgba(255,255,255,.28)"}, {"blur", 0.06}, {"saturation", 1.4}};
    const json smoke = {{"cat", "glass"}, {"tint", "rgba(10,12,16,.42)"}, {"blur", 0.06}, {"saturation", 1.2}};
    const json sunset = {{"cat", "grad"}, {"stops", {"#ff9a3c", "#ff5e62", "#c33b8f"}}, {"angle", 135}};
    const json peach = {{"cat", "grad"}, {"stops", {"#ffd3a5", "#fd6585"}}, {"angle", 160}};
    const json aurora = {{"cat", "mesh"},
                         {"base", "#0b1026"},
                         {"blobs",
                          {{{"fx", 0.15}, {"fy", 0.2}, {"r", 0.7}, {"color", "#3cf0c5"}},
                           {{"fx", 0.85}, {"fy", 0.25}, {"r", 0.65}, {"color", "#7a5cff"}},
                           {{"fx", 0.5}, {"fy", 0.95}, {"r", 0.8}, {"color", "#ff4fa0"}}}}};
    const json abstract = {{"cat", "abstract"}, {"name", "aurora"}};
    const json solid = {{"cat", "solid"}, {"color", "#ffb224"}};
    const json none = {{"cat", "none"}};
    // Takes the fill by value: the fills above are const and shared by several cases, so each plan
    // gets its own copy to move from.
    auto plan = [](json fill, double padding, double corners, double shadow, const char* ratio, bool edge) {
        return json{{"padding", padding}, {"corners", corners}, {"shadow", shadow},
                    {"ratio", ratio},     {"edge", edge},       {"fill", std::move(fill)}};
    };
    const PixelLayout rgb = PixelLayout::Rgb8, rgba = PixelLayout::Rgba8;
    return {
        {"abstract, the panel's start", rgb, 161, 121, plan(abstract, 10, 16, 30, "auto", true), true},
        {"abstract on a translucent picture", rgba, 97, 80, plan(abstract, 10, 16, 30, "auto", true), true},
        {"abstract 4:5, square corners", rgb, 120, 90, plan(abstract, 12, 0, 55, "4:5", true), true},
        {"abstract named, none installed", rgb, 60, 40, plan(abstract, 10, 16, 30, "auto", true), false},
        {"solid", rgb, 150, 100, plan(solid, 10, 16, 30, "auto", true), false},
        {"solid, half-pixel place", rgb, 151, 97, plan(solid, 7, 23, 100, "auto", false), false},
        {"solid translucent, half-pixel", rgba, 77, 53, plan(solid, 3, 40, 70, "16:9", true), false},
        {"gradient 16:9", rgb, 130, 100, plan(sunset, 10, 16, 30, "16:9", true), false},
        {"gradient 9:16, two stops", rgba, 90, 70, plan(peach, 15, 10, 0, "9:16", true), false},
        {"mesh 1:1", rgb, 140, 90, plan(aurora, 10, 16, 30, "1:1", true), false},
        {"mesh, half-pixel", rgb, 99, 75, plan(aurora, 9, 30, 20, "4:3", false), false},
        {"glass frost", rgb, 160, 120, plan(frost, 10, 16, 30, "auto", true), false},
        {"glass smoke 9:16", rgba, 88, 66, plan(smoke, 13, 20, 45, "9:16", true), false},
        {"glass, half-pixel", rgb, 123, 81, plan(frost, 11, 16, 30, "auto", true), false},
        {"none, round corners", rgb, 100, 80, plan(none, 0, 40, 0, "auto", true), false},
        {"none with shadow", rgba, 100, 80, plan(none, 10, 16, 30, "auto", true), false},
        {"nothing to frame", rgb, 64, 48, plan(none, 0, 0, 0, "auto", false), false},
        {"tall strips", rgb, 70, 300, plan(abstract, 10, 16, 30, "auto", true), true},
        {"a shadow's corners wider than a band", rgb, 420, 300, plan(solid, 10, 16, 60, "auto", true), false},
    };
}

// The installed background the picture fills take: a small translucent-free pattern.
inline Picture background_fill_picture() {
    Picture p = seeded_picture(37, 23, PixelLayout::Rgba8, 99);
    // Alpha is every fourth byte from index 3, as the samples are packed without gaps: 37 × 23
    // pixels make 3404 bytes, the last alpha at 3403. Without this loop the pattern would keep the
    // zero and partial alphas of seeded_picture().
    for (std::size_t i = 3; i < p.samples.size(); i += 4) p.samples[i] = 255;
    return p;
}

}  // namespace corvalind::testing
