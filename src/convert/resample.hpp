#pragma once
// Our resampler: separable (columns first, then rows), weights computed once
// per axis, output rows spread over threads. Every output pixel is computed
// by the same code in the same order whatever the thread count, so results
// do not depend on it. Only one intermediate row per thread is held.

#include <cstdint>
#include <memory>
#include <utility>

#include "convert/picture.hpp"

namespace corvalind {

enum class ResampleFilter {
    Box,  // area averaging
    Triangle,  // linear, support 1
    Lanczos3,  // sinc(x)·sinc(x/3), support 3
};

// Resizes to width × height (each at least 1) keeping the layout. Channels
// are filtered independently (no premultiplication); integer samples are
// clamped and rounded. The same size answers an unchanged copy.
// `threads` 0 picks the machine's thread count.
Picture resample(const Picture& picture, std::uint32_t width, std::uint32_t height, ResampleFilter filter,
                 unsigned threads = 0);

// The same resize a strip of output rows at a time, from a window of source rows: neither the whole source nor
// the whole output need be held. Every row comes out exactly as resample computes it.
class StripResampler {
public:
    StripResampler(std::uint32_t from_width, std::uint32_t from_height, std::uint32_t width, std::uint32_t height,
                   ResampleFilter filter);
    ~StripResampler();
    StripResampler(const StripResampler&) = delete;
    StripResampler& operator=(const StripResampler&) = delete;

    std::uint32_t width() const { return m_width; }
    std::uint32_t height() const { return m_height; }
    // The source rows [first, end) that output rows [y, y + count) read.
    std::pair<std::uint32_t, std::uint32_t> source_rows(std::uint32_t y, std::uint32_t count) const;
    // Output rows [y, y + count) into `into`, back to back. `source` holds the source rows from `source_top` on
    // and covers source_rows(y, count). `threads` 0 picks the machine's thread count.
    void rows(const Picture& source, std::uint32_t source_top, std::uint32_t y, std::uint32_t count, std::uint8_t* into,
              unsigned threads = 0) const;

private:
    struct Axes;
    std::uint32_t m_from_width, m_from_height, m_width, m_height;
    std::unique_ptr<Axes> m_axes;
};

}  // namespace corvalind
