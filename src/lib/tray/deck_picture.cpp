/*
 * Draws a small RGBA picture by computing it at four times the final size and filtering it down.
 * Each canvas pixel is decided on its own by geometry, with hard edges; the smooth edges come only
 * from the reduction. That reduction is a Lanczos filter run in two passes, first down the rows
 * and then across the columns, and both passes share one set of weights because canvas and icon
 * are square. Values stay floating point until the last step, so rounding happens once.
 */
#include "lib/tray/deck_picture.hpp"

#include <algorithm>
#include <array>
#include <cmath>

namespace corvalind {

namespace {

constexpr int k_canvas = 128;
constexpr int k_icon = 32;
constexpr float k_pi = 3.14159265358979323846f;

// Channels run from 0 to 255 but are floats, since the filter's sums may leave that range on the
// way.
struct Rgba {
    float r, g, b, a;
};

constexpr Rgba k_transparent{0, 0, 0, 0};
constexpr Rgba k_white{255, 255, 255, 255};
constexpr Rgba k_hub_ring{0x14, 0x14, 0x14, 255};

struct Card {
    Rgba colour;
    float cos_theta;
    float sin_theta;
};

// Tested in this order; the first card that holds the point decides.
const std::array<Card, 3> k_cards = {{
    {{0x2F, 0x5D, 0xFF, 255}, 0.809017f, 0.58778524f},  // blue, +36°
    {{0xFF, 0xC2, 0x1A, 255}, 1.0f, 0.0f},  // yellow, 0°
    {{0xFF, 0x4F, 0x8B, 255}, 0.809017f, -0.58778524f},  // pink, -36°
}};

// A rectangle of 2p x 2q with quarter-circle corners of radius r.
bool inside_rounded(float a, float b, float p, float q, float r) {
    // Symmetry folds the point into one quarter. dx and dy are the distances past the corner's
    // centre and are 0 along the straight sides. With p 8.3, q 21.8, r 4, the point (7, 21) gives
    // dx 2.7 and dy 3.2, a distance of about 4.19, so it is outside although it lies within the
    // plain rectangle.
    const float abs_a = std::fabs(a);
    const float abs_b = std::fabs(b);
    if (abs_a > p || abs_b > q) return false;
    const float dx = std::max(abs_a - (p - r), 0.0f);
    const float dy = std::max(abs_b - (q - r), 0.0f);
    return std::sqrt(dx * dx + dy * dy) <= r;
}

Rgba design_pixel(int column, int row) {
    // Two canvas pixels make one design unit, measured from the pixel's centre. The origin, where
    // the cards are pinned, is at (32, 50) of a 64 x 64 design, with y growing downwards.
    const float x = (float(column) + 0.5f) * 0.5f - 32.0f;
    const float y = (float(row) + 0.5f) * 0.5f - 50.0f;
    const float d = std::sqrt(x * x + y * y);
    // Tested before the cards so that the hub lies on top of them: white up to 1.6, dark up to
    // 3.9, then white again up to 5.3.
    if (d <= 5.3f) return d > 1.6f && d <= 3.9f ? k_hub_ring : k_white;
    for (const Card& card : k_cards) {
        // Turns the point back by the card's angle, so one upright test serves all three. The 15
        // puts the card's centre that far above the pin: the upright card reaches from y -36.8 to
        // 6.8.
        const float a = x * card.cos_theta + y * card.sin_theta;
        const float b = y * card.cos_theta - x * card.sin_theta + 15.0f;
        if (!inside_rounded(a, b, 8.3f, 21.8f, 4.0f)) continue;
        // Half sides and radius are all 1.6 smaller than the outer shape's, which leaves a white
        // border of even width, corners included.
        return inside_rounded(a, b, 6.7f, 20.2f, 2.4f) ? card.colour : k_white;
    }
    return k_transparent;
}

float sinc(float t) {
    // The limit at 0, where the division below would be 0 / 0.
    if (t == 0.0f) return 1.0f;
    const float pt = k_pi * t;
    return std::sin(pt) / pt;
}

float lanczos3(float t) { return std::fabs(t) < 3.0f ? sinc(t) * sinc(t / 3.0f) : 0.0f; }

struct Taps {
    int first = 0;
    std::vector<float> weights;
};

// The source pixels and normalised weights of each of the 32 outputs.
std::array<Taps, k_icon> reduction_taps() {
    std::array<Taps, k_icon> taps;
    constexpr float scale = float(k_canvas) / float(k_icon);
    constexpr float support = 3.0f * scale;
    for (int n = 0; n < k_icon; ++n) {
        // The centre of output n in canvas pixels, reaching 12 to each side. Output 16 has centre
        // 66 and reads pixels 54 to 77; output 0 has centre 2 and is cut to pixels 0 to 13.
        const float c = (float(n) + 0.5f) * scale;
        const int first = std::max(int(std::floor(c - support)), 0);
        const int end = std::min(int(std::ceil(c + support)), k_canvas);
        Taps& t = taps[std::size_t(n)];
        t.first = first;
        float sum = 0;
        for (int k = first; k < end; ++k) {
            const float w = lanczos3((float(k) - (c - 0.5f)) / scale);
            t.weights.push_back(w);
            sum += w;
        }
        // Makes the weights sum to 1, so that even areas keep their value, also at the borders
        // where part of the filter is cut off.
        for (float& w : t.weights) w /= sum;
    }
    return taps;
}

// Lanczos weights can be negative, so sums may overshoot at sharp edges; they are clamped before
// the conversion, which is undefined for values a byte cannot hold.
std::uint8_t to_byte(float value) { return std::uint8_t(std::round(std::clamp(value, 0.0f, 255.0f))); }

}  // namespace

platform::TrayPicture draw_deck_picture() {
    std::vector<Rgba> canvas(std::size_t(k_canvas) * k_canvas);
    for (int row = 0; row < k_canvas; ++row)
        for (int column = 0; column < k_canvas; ++column)
            canvas[std::size_t(row) * k_canvas + std::size_t(column)] = design_pixel(column, row);

    const auto taps = reduction_taps();
    auto accumulate = [](Rgba& into, const Rgba& from, float w) {
        into.r += from.r * w;
        into.g += from.g * w;
        into.b += from.b * w;
        into.a += from.a * w;
    };

    // Along the columns first: 128 columns of 32 rows.
    std::vector<Rgba> tall(std::size_t(k_icon) * k_canvas, k_transparent);
    for (int n = 0; n < k_icon; ++n) {
        const Taps& t = taps[std::size_t(n)];
        for (int column = 0; column < k_canvas; ++column) {
            Rgba& out = tall[std::size_t(n) * k_canvas + std::size_t(column)];
            for (std::size_t i = 0; i < t.weights.size(); ++i)
                accumulate(out, canvas[(std::size_t(t.first) + i) * k_canvas + std::size_t(column)], t.weights[i]);
        }
    }

    platform::TrayPicture picture;
    picture.width = k_icon;
    picture.height = k_icon;
    picture.rgba.resize(std::size_t(k_icon) * k_icon * 4);
    for (int row = 0; row < k_icon; ++row) {
        for (int n = 0; n < k_icon; ++n) {
            const Taps& t = taps[std::size_t(n)];
            Rgba sum = k_transparent;
            for (std::size_t i = 0; i < t.weights.size(); ++i)
                accumulate(sum, tall[std::size_t(row) * k_canvas + std::size_t(t.first) + i], t.weights[i]);
            std::uint8_t* px = &picture.rgba[(std::size_t(row) * k_icon + std::size_t(n)) * 4];
            px[0] = to_byte(sum.r);
            px[1] = to_byte(sum.g);
            px[2] = to_byte(sum.b);
            px[3] = to_byte(sum.a);
        }
    }
    return picture;
}

}  // namespace corvalind
