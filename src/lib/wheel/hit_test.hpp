#pragma once
// Which wheel segment lies under a point of the 420 x 470 page (logical
// pixels). Segment i is centred on the ray i * 360/n clockwise from 12
// o'clock; the page draws the same geometry but never decides.

#include <cstddef>
#include <cstdint>

namespace corvalind {

// 0 <= index < n, or -1 outside every segment. Limits are inclusive; where
// two deck cards overlap the angularly nearer one wins.
std::int32_t wheel_segment_at(std::size_t n, double x, double y, bool deck);

}  // namespace corvalind
