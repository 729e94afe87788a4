/*
 * Reads four numbers from JSON, derives a handful of constants from them once, and runs one colour
 * formula over RGBA bytes. Each channel is shifted, stretched about 128, moved towards or away
 * from the pixel's luma, then offset for temperature and clamped. The loop works on blocks of 16
 * pixels held as separate float planes.
 */
#include "imagefx/adjust.hpp"

#include <algorithm>

#include <nlohmann/json.hpp>

namespace corvalind {

namespace {

float read_value(const nlohmann::json& params, const char* key) {
    const auto it = params.find(key);
    if (it == params.end() || !it->is_number()) return 0.0f;
    return float(std::clamp(it->get<double>(), -100.0, 100.0));
}

}  // namespace

AdjustValues read_adjust_values(const nlohmann::json& params) {
    if (!params.is_object()) return {};
    return {read_value(params, "brightness"), read_value(params, "contrast"), read_value(params, "saturation"),
            read_value(params, "temperature")};
}

void apply_adjust_values(std::uint8_t* rgba, std::size_t count, const AdjustValues& values) {
    const float c = values.contrast, t = values.temperature;
    const float bo = values.brightness * 2.55f;
    // The contrast factor is 1 at c = 0, about 2.27 at 100 and about 0.44 at -100. It relies on
    // the clamp in read_value, since the divisor would reach zero at c = 259.
    const float f = ((c + 255.0f) * 259.0f) / ((259.0f - c) * 255.0f);
    const float s = values.saturation / 100.0f + 1.0f;
    if (bo == 0.0f && c == 0.0f && s == 1.0f && t == 0.0f) return;
    const float tr = 0.6f * t, tg = 0.15f * t, tb = 0.6f * t;
    // The same straight-line float code for every pixel: split into planes a
    // block at a time so the compiler can vectorise it; without contraction
    // or reassociation every lane computes exactly what one pixel alone would.
    constexpr std::size_t k_block = 16;
    float r[k_block] = {}, g[k_block] = {}, b[k_block] = {};
    for (std::size_t start = 0; start < count; start += k_block) {
        const std::size_t n = std::min(k_block, count - start);
        std::uint8_t* px = rgba + start * 4;
        for (std::size_t i = 0; i < n; ++i) r[i] = px[i * 4], g[i] = px[i * 4 + 1], b[i] = px[i * 4 + 2];
        // Runs all 16 lanes even for a short last block, which keeps the trip count constant;
        // lanes from n on hold leftovers that the store loop below never writes. With count = 20
        // the second block stores 4 pixels.
        for (std::size_t i = 0; i < k_block; ++i) {
            const float r1 = ((r[i] + bo) - 128.0f) * f + 128.0f;
            const float g1 = ((g[i] + bo) - 128.0f) * f + 128.0f;
            const float b1 = ((b[i] + bo) - 128.0f) * f + 128.0f;
            const float l = (0.2126f * r1 + 0.7152f * g1) + 0.0722f * b1;
            r[i] = std::min(std::max((r1 - l) * s + l + tr, 0.0f), 255.0f);
            g[i] = std::min(std::max((g1 - l) * s + l + tg, 0.0f), 255.0f);
            b[i] = std::min(std::max((b1 - l) * s + l - tb, 0.0f), 255.0f);
        }
        for (std::size_t i = 0; i < n; ++i)
            px[i * 4] = std::uint8_t(r[i]), px[i * 4 + 1] = std::uint8_t(g[i]), px[i * 4 + 2] = std::uint8_t(b[i]);
    }
}

void apply_adjust_params(Picture& rgba, const nlohmann::json& params) {
    if (rgba.layout != PixelLayout::Rgba8) return;
    apply_adjust_values(rgba.samples.data(), std::size_t(rgba.width) * rgba.height, read_adjust_values(params));
}

}  // namespace corvalind
