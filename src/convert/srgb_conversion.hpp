#pragma once
// Decoded pictures into sRGB, through Little CMS (perceptual intent). The
// library's headers stay inside srgb_conversion.cpp.

#include <functional>
#include <string>
#include <string_view>

#include "convert/colour_space.hpp"
#include "convert/picture.hpp"

namespace corvalind {

// Whether a picture so described needs no conversion: it says nothing, or its profile renders as sRGB (same
// primaries, white and curves). Reads the profile's header and tags only; builds no transform. A profile
// that cannot be parsed, or that does not fit a picture of `colour_channels` channels, counts as sRGB; one
// that cannot be parsed is logged as convert_to_srgb logs it when `display_name` is given.
bool colour_is_srgb(const ColourSpace& colour, unsigned colour_channels = 3, std::string_view display_name = {});

// Converts the picture's samples in place to sRGB at their own depth (16-bit and float samples keep theirs);
// alpha is kept. A picture whose colour is sRGB is left untouched. A profile that cannot be parsed is
// ignored, with one line to the diagnostic log naming `display_name`.
void convert_to_srgb(Picture& picture, const ColourSpace& colour, std::string_view display_name);

}  // namespace corvalind
