#pragma once
// The editor's Redact drawn by the program on the full picture, as the page
// draws it in its live view: each area hidden under a box of one colour, a
// pixelation or a blur, later areas over earlier ones, the pixelation and
// the blur reading the picture as it was before any area and replacing
// what the area held.
//
// The page sends {width, height, areas: [{x, y, w, h, style, color, amt}]}
// with the areas in pixels of its working canvas of width × height (the
// preview); an area drawn on a picture F pixels wide is scaled by
// s = F / width and its rectangle rounded as the page rounds it.

#include <cstdint>
#include <string>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "convert/picture.hpp"

namespace corvalind {

enum class RedactStyle { Box, Pixel, Blur };

struct RedactArea {
    double x = 0, y = 0, w = 0, h = 0;
    RedactStyle style = RedactStyle::Box;
    std::uint8_t r = 0, g = 0, b = 0;  // the box's colour
    double amount = 0;  // block size or blur strength, in working pixels
};

struct RedactPlan {
    double width = 0;  // of the working canvas the areas are measured on
    std::vector<RedactArea> areas;
};

// The page's parameters. Areas with a size that is not a positive number
// are left out; a missing or mistyped style is a box, a colour that is not
// "#rrggbb" black; a working width that is not positive leaves no areas.
RedactPlan read_redact_plan(const nlohmann::json& params);

// Draws the areas in place over an Rgba8 picture (straight alpha) or an
// Rgb8 one, which gives the same colours as its Rgba8 form; other layouts
// are left as they are. Cannot fail.
void draw_redact_areas(Picture& rgba, const RedactPlan& plan);

// The rows [first, end) of a width × height picture that draw_redact_areas
// reads or changes for `plan`; first >= end when none.
struct RedactRows {
    std::uint32_t first = 0, end = 0;
};
RedactRows redact_rows(const RedactPlan& plan, std::uint32_t width, std::uint32_t height);

}  // namespace corvalind
