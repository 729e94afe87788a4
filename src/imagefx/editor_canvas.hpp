#pragma once
// What the editor page's 2D canvas does to pixels, for the pictures the
// program composes in its place (Redact, Add background): the canvas's
// bilinear sampling with its 4-bit weights, its nearest sampling, source-over
// of premultiplied 8-bit pixels, area coverage of rounded rectangles, the
// box blur and saturation the page runs in script where the engine ignores
// the canvas filter, and the engine's triple box blur of shadows. Matching
// these keeps a saved picture what the page's live view shows, within a
// level or two of rounding.
//
// A canvas here is an Rgba8 Picture holding premultiplied colours, as the
// engine keeps them; premultiply and unpremultiply convert at the ends.

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "base/worker_fanout.hpp"
#include "convert/picture.hpp"

namespace corvalind {

struct CanvasColour {
    std::uint8_t r = 0, g = 0, b = 0, a = 255;  // straight, not premultiplied
};

// "#rrggbb" or "#rgb" (the "#" required); anything else answers `fallback`.
CanvasColour parse_hex_colour(const std::string& text, CanvasColour fallback);
// "rgba(r,g,b,a)" or "rgb(r,g,b)" with spaces anywhere, alpha from 0 to 1;
// anything else answers `fallback`.
CanvasColour parse_rgba_colour(const std::string& text, CanvasColour fallback);

// Any picture as a premultiplied Rgba8 canvas (an Rgba8 picture in place),
// and back to straight Rgba8: the whole canvas, or `count` pixels of a row.
Picture premultiplied_canvas(Picture picture);
void unpremultiply_canvas(Picture& canvas);
void unpremultiply_pixels(std::uint8_t* rgba, std::size_t count);

// A rectangle in canvas units (pixels, fractions allowed).
struct CanvasRect {
    double x = 0, y = 0, w = 0, h = 0;
};

// Rows [0, height) in even bands over `threads` workers (0: the usable
// cores), a band of at least 16 rows each.
template <class RowWork>
void for_canvas_rows(std::uint32_t height, unsigned threads, const RowWork& work) {
    const std::size_t cores = threads ? threads : usable_cores();
    const std::size_t workers = std::max<std::size_t>(1, std::min<std::size_t>(cores, height / 16 + 1));
    run_on_workers(workers, [&](std::size_t w) {
        const std::uint32_t first = std::uint32_t(std::uint64_t(height) * w / workers);
        const std::uint32_t end = std::uint32_t(std::uint64_t(height) * (w + 1) / workers);
        for (std::uint32_t y = first; y < end; ++y) work(y);
    });
}

// Overlap of the pixel span [p, p + 1) with [lo, hi).
inline double span_coverage(std::int64_t p, double lo, double hi) {
    return std::max(0.0, std::min(double(p + 1), hi) - std::max(double(p), lo));
}

enum class CanvasSampling { Nearest, Bilinear };

// drawImage(source, src, dst) in source-over: every canvas pixel whose
// centre lies inside `dst` (and inside `clip` when given, integer pixels)
// takes the source sampled at its centre mapped into `src`. A source rect
// reaching past the source is cut to it and `dst` shrinks alike, as the
// canvas does. Rows are spread over `threads` (0: the usable cores).
struct IntRect {
    std::int64_t x0 = 0, y0 = 0, x1 = 0, y1 = 0;  // [x0, x1) × [y0, y1)
};
void draw_image(Picture& canvas, const Picture& source, CanvasRect src, CanvasRect dst, CanvasSampling sampling,
                const IntRect* clip = nullptr, unsigned threads = 0);

// Where the canvas's sampling reads along one axis: the two neighbours
// (clamped to the picture) and the 4-bit weight of the second.
struct CanvasTap {
    std::uint32_t i0 = 0, i1 = 0, f = 0;
};

// The same drawImage prepared once and drawn a row at a time, for a canvas
// made row by row and never held whole: row(y) does to canvas row y what
// draw_image does to it. `source` is premultiplied Rgba8, or Rgb8 read as
// opaque; it must outlive the draw. row() may be called from several
// threads at once.
class ImageDraw {
public:
    ImageDraw(const Picture& source, CanvasRect src, CanvasRect dst, CanvasSampling sampling,
              std::uint32_t canvas_width, std::uint32_t canvas_height);
    // Canvas row y, whose pixels start at `row`, in the columns [from, to) only.
    void row(std::int64_t y, std::uint8_t* row, std::int64_t from, std::int64_t to) const;
    // The canvas rows [y0, y1) it draws on; empty when it draws nothing.
    std::int64_t y0() const { return m_y0; }
    std::int64_t y1() const { return m_y1; }
    std::int64_t x0() const { return m_x0; }
    std::int64_t x1() const { return m_x1; }

private:
    const Picture* m_source = nullptr;
    CanvasRect m_src, m_dst;
    CanvasSampling m_sampling = CanvasSampling::Bilinear;
    std::int64_t m_x0 = 0, m_x1 = 0, m_y0 = 0, m_y1 = 0;
    std::vector<CanvasTap> m_taps;  // per column from m_x0
    std::vector<double> m_cover_x;
};

// Source-over of one premultiplied colour at `coverage` (0 to 1), with the
// engine's 8-bit arithmetic; clearing at `coverage`. Inline: the fills call
// it for millions of pixels.
inline void blend_pixel(std::uint8_t* px, const std::uint8_t premultiplied[4], double coverage) {
    if (coverage <= 0) return;
    // JavaScript's Math.round of the coverage in 8 bits: halves go up.
    const unsigned aa = coverage >= 1 ? 255u : unsigned(std::floor(coverage * 255 + 0.5));
    if (aa == 0) return;
    if (aa == 255 && premultiplied[3] == 255) {
        std::memcpy(px, premultiplied, 4);
        return;
    }
    // The engine's 8-bit source-over: products divided by 256 after adding one.
    std::uint8_t s[4];
    for (int c = 0; c < 4; ++c) s[c] = aa == 255 ? premultiplied[c] : std::uint8_t((premultiplied[c] * (aa + 1)) >> 8);
    const unsigned keep = 256u - s[3];
    for (int c = 0; c < 4; ++c) px[c] = std::uint8_t(std::min(255u, s[c] + ((px[c] * keep) >> 8)));
}
void clear_pixel(std::uint8_t* px, double coverage);
std::array<std::uint8_t, 4> premultiply(CanvasColour colour);

// The canvas's bilinear sample of a premultiplied picture at (u, v), the
// point in source pixels that a canvas pixel's centre maps to. An Rgb8
// picture is read as the opaque canvas it would widen to.
void sample_bilinear(const Picture& source, double u, double v, std::uint8_t out[4]);

// fillRect of a colour over the integer rectangle, cut to the canvas;
// clearRect of it.
void fill_rect(Picture& canvas, IntRect rect, CanvasColour colour);
void clear_rect(Picture& canvas, IntRect rect);

// The page's script blur and saturation over straight RGBA pixels of
// w × h, in place, with its exact arithmetic: three box passes each way in
// single precision approximating a Gaussian of `sigma`; the CSS saturate()
// matrix. Results round half to even, as a Uint8ClampedArray stores them.
void script_blur_pixels(std::uint8_t* rgba, std::uint32_t w, std::uint32_t h, double sigma);
void script_saturate_pixels(std::uint8_t* rgba, std::size_t count, double s);

// The page's scriptBlurCanvas: the canvas reduced by floor(sigma / 6)
// (bilinear), blurred and saturated in script, drawn back up to its size
// (bilinear). `canvas` is premultiplied and replaced by the result.
void script_blur_canvas(Picture& canvas, double sigma, double saturation = 1.0);

// Area coverage (0 to 1) of the pixel (px, py) by a rectangle with round
// corners of `radius` (cut to half the shorter side).
struct RoundRect {
    double x = 0, y = 0, w = 0, h = 0, radius = 0;
};
double round_rect_coverage(const RoundRect& r, std::int64_t px, std::int64_t py);

// The coverage of a round rectangle blurred as the engine blurs a canvas
// shadow of `blur`: σ = blur / 2; three box passes of the width the SVG
// rule gives for σ (a Gaussian below σ = 2), with nothing outside the
// shape. Kept as the blurred rectangle, a product of two profiles, less the
// blurred corners it lacks, so no whole-canvas mask is ever held.
class ShadowMask {
public:
    ShadowMask(const RoundRect& shape, double blur, std::uint32_t width, std::uint32_t height);
    // The blurred coverage (0 to 1) of row y, columns [from, to) of out[0, width).
    void row(std::uint32_t y, float* out, std::uint32_t from, std::uint32_t to) const;

private:
    struct Corner {
        std::int64_t x0 = 0, y0 = 0;  // canvas position of the grid's first cell
        std::uint32_t w = 0, h = 0;
        std::vector<float> cells;  // what the corner's cut-out loses, blurred
    };
    std::uint32_t m_width, m_height;
    std::vector<float> m_columns;  // the blurred rectangle's profile across
    std::vector<float> m_rows;  // and down
    std::vector<Corner> m_corners;
};

}  // namespace corvalind
