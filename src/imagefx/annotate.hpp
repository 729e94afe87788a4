#pragma once
// The editor's Annotate: rectangles, arrows, pen strokes and one-line texts
// drawn in place on 8-bit RGBA. Mistyped fields take their defaults, marks
// beyond the picture are clipped.

#include <array>
#include <cstdint>

#include <nlohmann/json_fwd.hpp>

#include "base/result.hpp"
#include "convert/picture.hpp"
#include "imagefx/annotation_font.hpp"

namespace corvalind {

using AnnotationColour = std::array<std::uint8_t, 4>;  // R, G, B, A (always 255)

// "#rrggbb" or "#rgb", the "#" optional; anything else is #ff4d24.
AnnotationColour parse_annotation_color(const nlohmann::json& value);

// The 1-pixel Bresenham line between two float points; pixels outside the
// picture are skipped.
void draw_line_segment_rgba(Picture& rgba, float x0, float y0, float x1, float y1, const AnnotationColour& colour);

// Blends one text pixel of coverage `alpha` (0 to 255) in straight-alpha
// source-over, every channel truncated.
void blend_text_pixel(std::uint8_t* px, const AnnotationColour& colour, std::uint8_t alpha);

// Draws `params`' "items" in order over the Rgba8 picture. A text item that
// cannot be drawn because no font loaded fails with a text; nothing else fails.
Status draw_annotation_items(Picture& rgba, const nlohmann::json& params, const AnnotationFont& font);
// The same with the process-wide font, loaded on the first text item.
Status draw_annotation_items(Picture& rgba, const nlohmann::json& params);

// The items with every coordinate scaled by (x_factor, y_factor) and every
// stroke and size by `size_factor`: the page measures in pixels of the
// picture as loaded, the save may draw on a smaller copy. Non-numbers stay.
nlohmann::json scale_annotation_params(const nlohmann::json& params, double x_factor, double y_factor,
                                       double size_factor);

}  // namespace corvalind
