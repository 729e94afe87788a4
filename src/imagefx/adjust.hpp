#pragma once
// The editor's Adjust: brightness, contrast, saturation and temperature on
// 8-bit RGBA, in single precision, in place.

#include <cstddef>
#include <cstdint>

#include <nlohmann/json_fwd.hpp>

#include "convert/picture.hpp"

namespace corvalind {

// The four values as read from the page: non-numbers count as 0, each is
// clamped to [-100, 100].
struct AdjustValues {
    float brightness = 0.0f;
    float contrast = 0.0f;
    float saturation = 0.0f;
    float temperature = 0.0f;
};

AdjustValues read_adjust_values(const nlohmann::json& params);

// One pass over `count` RGBA pixels, no allocation; alpha is never changed.
// All-neutral values leave the bytes untouched without reading them. The
// result does not depend on how many pixels the compiler processes at once.
void apply_adjust_values(std::uint8_t* rgba, std::size_t count, const AdjustValues& values);

// The Rgba8 picture adjusted by the page's `params`.
void apply_adjust_params(Picture& rgba, const nlohmann::json& params);

}  // namespace corvalind
