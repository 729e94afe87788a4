#include "imagefx/longer_side_cap.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include "convert/resample.hpp"

namespace corvalind {

namespace {

constexpr double k_u32_max = double(std::numeric_limits<std::uint32_t>::max());

// Single precision to u32: toward zero, negative 0, saturating at the top.
std::uint32_t float_to_u32(float v) {
    if (!(v > 0.0f)) return 0;
    if (double(v) >= k_u32_max) return std::numeric_limits<std::uint32_t>::max();
    return std::uint32_t(v);
}

// Half away from zero, at least 1, at most the u32 maximum.
std::uint32_t rounded_side(double v) { return std::uint32_t(std::clamp(std::round(v), 1.0, k_u32_max)); }

}  // namespace

CappedSize longer_side_cap_size(std::uint32_t width, std::uint32_t height, std::uint32_t limit) {
    const std::uint32_t longer = std::max(width, height);
    if (limit == 0 || limit >= longer || width == 0 || height == 0) return {width, height};
    const float s = float(limit) / float(longer);
    const std::uint32_t box_w = float_to_u32(float(width) * s);
    const std::uint32_t box_h = float_to_u32(float(height) * s);
    const double ratio = std::min(double(box_w) / double(width), double(box_h) / double(height));
    const double w = double(width) * ratio, h = double(height) * ratio;
    // A side beyond the u32 range takes the maximum and the other follows it.
    constexpr std::uint32_t top = std::numeric_limits<std::uint32_t>::max();
    if (std::round(w) > k_u32_max) return {top, rounded_side(k_u32_max * height / width)};
    if (std::round(h) > k_u32_max) return {rounded_side(k_u32_max * width / height), top};
    return {rounded_side(w), rounded_side(h)};
}

Picture cap_longer_side(const Picture& picture, std::uint32_t limit) {
    const CappedSize size = longer_side_cap_size(picture.width, picture.height, limit);
    return resample(picture, size.width, size.height, ResampleFilter::Lanczos3);
}

}  // namespace corvalind
