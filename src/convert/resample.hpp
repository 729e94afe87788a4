#pragma once
// Our resampler: separable (columns first, then rows), weights computed once
// per axis, output rows spread over threads. Every output pixel is computed
// by the same code in the same order whatever the thread count, so results
// do not depend on it. Only one intermediate row per thread is held.

#include <cstdint>

#include "convert/picture.hpp"

namespace corvalind {

enum class ResampleFilter {
    Box,       // area averaging
    Triangle,  // linear, support 1
    Lanczos3,  // sinc(x)·sinc(x/3), support 3
};

// Resizes to width × height (each at least 1) keeping the layout. Channels
// are filtered independently (no premultiplication); integer samples are
// clamped and rounded. The same size answers an unchanged copy.
// `threads` 0 picks the machine's thread count.
Picture resample(const Picture& picture, std::uint32_t width, std::uint32_t height, ResampleFilter filter,
                 unsigned threads = 0);

}  // namespace corvalind
