#pragma once
// Where the wheel window goes and what shape it has. Logical pixels of the
// 420 x 470 page are scaled to physical ones by the monitor's factor.

#include <optional>

#include "lib/app/state.hpp"
#include "platform/shell.hpp"

namespace corvalind {

inline constexpr int k_wheel_width = 420;
inline constexpr int k_wheel_height = 470;
inline constexpr int k_hub_x = 210;
inline constexpr int k_hub_y = 262;

// round(v * s) half away from zero, saturated to 32 bits; NaN gives 0.
int scaled_pixels(double v, double scale);

// The window's top-left corner that puts the hub under (x, y), kept inside
// the work area when there is one.
platform::Point wheel_origin(int x, int y, double scale, const std::optional<platform::Rect>& work_area);

// Card width of the deck look for n segments.
double deck_card_width(std::size_t n);

// The window's shape follows what the page paints, so that without a
// compositor nothing but the painted parts covers the desktop: the legend
// pill (a pill in the classic look, a 10 px rounded box on its 3 px solid
// shadow in the deck look), the classic ring's disc, or the deck's hub and
// its cards as drawn (rounded, with their white edge, the `lifted` one 12 px
// further out).
platform::WindowShape wheel_window_shape(double scale, const LegendRect& legend, bool deck, std::size_t segments,
                                         std::int32_t lifted = -1);

}  // namespace corvalind
