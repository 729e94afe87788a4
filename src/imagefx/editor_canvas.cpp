/*
 * Draws on 8-bit canvases as a browser's canvas would: it reads colours from text, scales
 * pictures, fills rectangles, blurs pixels and works out shadows. Drawing works on premultiplied
 * Rgba8, while the script_ pixel functions take straight alpha, so script_blur_canvas
 * unpremultiplies, blurs, saturates and premultiplies again in that order. ImageDraw and
 * ShadowMask do their costly work in the constructor and keep tables that their const row methods
 * only read, so rows can be made in any order. draw_image relies on this to share one ImageDraw
 * among its worker threads.
 */
#include "imagefx/editor_canvas.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <optional>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "base/numbers.hpp"
#include "imagefx/colour_text.hpp"

namespace corvalind {

namespace {

// c × a / 255 rounded, as the engine multiplies 8-bit values.
inline std::uint8_t mul_div255(unsigned c, unsigned a) {
    // Divides by 255 without a division: with c = 200 and a = 128, p is 25728, p >> 8 is 100, and
    // 25828 >> 8 gives 100, the rounded value of 100.39.
    const unsigned p = c * a + 128;
    return std::uint8_t((p + (p >> 8)) >> 8);
}

// A Uint8ClampedArray store: clamped, rounded half to even, NaN as 0.
inline std::uint8_t clamped_byte(double v) {
    // Written as a negated test so that NaN, for which every comparison is false, ends here along
    // with zero and negative values.
    if (!(v > 0)) return 0;
    if (v >= 255) return 255;
    return std::uint8_t(std::nearbyint(v));
}

// JavaScript's Math.round: halves go up.
inline double js_round(double v) { return std::floor(v + 0.5); }

using Tap = CanvasTap;

inline Tap bilinear_tap(double u, std::uint32_t size) {
    const double fu = u - 0.5;
    const std::int64_t fixed = std::int64_t(std::floor(fu * 65536.0));
    const std::int64_t i0 = fixed >> 16;
    const std::uint32_t f = std::uint32_t((fixed >> 12) & 0xF);
    const std::int64_t last = std::int64_t(size) - 1;
    return {std::uint32_t(std::clamp<std::int64_t>(i0, 0, last)),
            std::uint32_t(std::clamp<std::int64_t>(i0 + 1, 0, last)), f};
}

// The pixel holding u (a sample exactly on a boundary takes the later pixel), clamped.
inline std::uint32_t nearest_index(double u, std::uint32_t size) {
    return std::uint32_t(std::clamp<double>(std::floor(u), 0, double(size) - 1));
}

// Of Bpp bytes a pixel: 4, or 3 read as opaque (the weights add up to 256,
// so an alpha of 255 everywhere samples as 255).
template <std::size_t Bpp>
inline void bilinear_sample(const Picture& source, const Tap& tx, const Tap& ty, std::uint8_t out[4]) {
    const std::uint8_t* r0 = source.row(ty.i0);
    const std::uint8_t* r1 = source.row(ty.i1);
    const std::uint8_t* a00 = r0 + std::size_t(tx.i0) * Bpp;
    const std::uint8_t* a01 = r0 + std::size_t(tx.i1) * Bpp;
    const std::uint8_t* a10 = r1 + std::size_t(tx.i0) * Bpp;
    const std::uint8_t* a11 = r1 + std::size_t(tx.i1) * Bpp;
    const unsigned x = tx.f, y = ty.f, xy = x * y;
    // These are the products of (16 - x) or x with (16 - y) or y, multiplied out. With x = 4 and y
    // = 8 they are 96, 32, 96 and, for xy, 32, which add up to 256, so the shift by 8 divides
    // exactly by their total.
    const unsigned w00 = 256 - 16 * y - 16 * x + xy, w01 = 16 * x - xy, w10 = 16 * y - xy;
    for (std::size_t c = 0; c < Bpp; ++c)
        out[c] = std::uint8_t((a00[c] * w00 + a01[c] * w01 + a10[c] * w10 + a11[c] * xy) >> 8);
    if constexpr (Bpp == 3) out[3] = 255;
}

inline void bilinear_sample(const Picture& source, const Tap& tx, const Tap& ty, std::uint8_t out[4]) {
    bilinear_sample<4>(source, tx, ty, out);
}

// One axis of the canvas's box blur as the page's script runs it.
void box_pass(const float* src, float* dst, std::uint32_t w, std::uint32_t h, int r, bool horizontal) {
    // A running sum over 2r + 1 values, so the cost does not grow with r. Values past either end
    // repeat the first or last pixel, which keeps the edges from darkening. src and dst must be
    // different arrays, since values behind the current position are read again as they leave the
    // window. The length must be at least 1, or length - 1 would wrap.
    const std::size_t lines = horizontal ? h : w;
    const std::size_t length = horizontal ? w : h;
    const std::size_t step = horizontal ? 4 : std::size_t(w) * 4;
    const double scale = 1.0 / (2 * r + 1);
    for (std::size_t line = 0; line < lines; ++line) {
        const std::size_t base = horizontal ? line * w * 4 : line * 4;
        const std::size_t last = base + (length - 1) * step;
        for (int c = 0; c < 4; ++c) {
            const double first = src[base + c];
            const double end = src[last + c];
            double sum = first * r;
            // Together with the r copies of the first value this is the window at position 0
            // without its last member, src[r], which the loop below adds before it writes. The min
            // covers lines shorter than r.
            for (int i = 0; i < r; ++i) sum += src[base + std::min<std::size_t>(std::size_t(i), length - 1) * step + c];
            for (std::size_t i = 0; i < length; ++i) {
                sum += i + r < length ? double(src[base + (i + r) * step + c]) : end;
                dst[base + i * step + c] = float(sum * scale);
                sum -= i >= std::size_t(r) ? double(src[base + (i - r) * step + c]) : first;
            }
        }
    }
}

// The page's three box sizes for a Gaussian of sigma.
std::array<int, 3> box_sizes(double sigma) {
    // Picks two neighbouring odd widths and how many of the three passes use the smaller. For
    // sigma = 2 the ideal is 4.12, so lower is 3 and upper 5; m is -24 / -16 = 1.5, rounded to 2,
    // giving 3, 3, 5. Odd widths have a centre pixel, so (size - 1) / 2 is an exact radius. As
    // ideal is at least 1, lower never falls below 1.
    const double ideal = std::sqrt((12 * sigma * sigma) / 3 + 1);
    int lower = int(std::floor(ideal));
    if (lower % 2 == 0) lower -= 1;
    const int upper = lower + 2;
    const double m =
        js_round((12 * sigma * sigma - 3.0 * lower * lower - 4.0 * 3 * lower - 3.0 * 3) / (-4.0 * lower - 4));
    std::array<int, 3> sizes{};
    for (int i = 0; i < 3; ++i) sizes[std::size_t(i)] = i < m ? lower : upper;
    return sizes;
}

// --- shadows -----------------------------------------------------------

// A blur along one axis of values that are zero outside the array: three
// boxes of width d (the SVG rule) or, below σ = 2, a Gaussian kernel.
struct ShadowKernel {
    int d = 0;  // > 0: the three boxes
    std::vector<double> gauss;  // else the kernel, centred
    // How far from a value its blur can spread, in pixels. Callers pad their arrays by this much
    // on both sides, so it may be generous but must not be too small. For d = 19 it is 3 × 9 + 2 =
    // 29, a little over the 27 that three centred boxes cover.
    int reach() const { return d > 0 ? 3 * (d / 2) + 2 : int(gauss.size() / 2); }
};

ShadowKernel shadow_kernel(double sigma) {
    ShadowKernel k;
    if (sigma >= 2) {
        // Sigma 2 gives 3.76 + 0.5, so d = 4, and sigma 10 gives 18.80 + 0.5, so d = 19.
        k.d = std::max(1, int(std::floor(sigma * 3 * std::sqrt(2 * M_PI) / 4 + 0.5)));
        return k;
    }
    const int radius = std::max(1, int(std::ceil(3 * sigma)));
    double total = 0;
    for (int i = -radius; i <= radius; ++i) {
        // With sigma 0 the radius is still 1 and the kernel becomes 0, 1, 0, which leaves the
        // values as they are and avoids dividing by zero.
        const double v = sigma > 0 ? std::exp(-(i * i) / (2 * sigma * sigma)) : (i == 0);
        k.gauss.push_back(v);
        total += v;
    }
    // The weights are cut off at three sigma, so they are scaled to add up to 1; otherwise the
    // blur would change the overall strength.
    for (double& v : k.gauss) v /= total;
    return k;
}

// out[i] = mean of in[i - off .. i - off + width - 1], zero outside; `stride` apart.
void box_window(const float* in, float* out, std::size_t n, std::size_t stride, int width, int off) {
    // The sum is kept in double and updated by one entering and one leaving value, so the cost per
    // position is the same for any width. in must not overlap out, because the leaving value is
    // read after its position may have been written.
    double sum = 0;
    auto at = [&](std::int64_t j) {
        return j >= 0 && j < std::int64_t(n) ? double(in[std::size_t(j) * stride]) : 0.0;
    };
    for (int k = 0; k < width; ++k) sum += at(std::int64_t(k) - off);
    for (std::size_t i = 0; i < n; ++i) {
        out[i * stride] = float(sum / width);
        sum += at(std::int64_t(i) + 1 - off + width - 1) - at(std::int64_t(i) - off);
    }
}

void blur_line(const ShadowKernel& k, float* data, std::size_t n, std::size_t stride, std::vector<float>& scratch) {
    // tmp is written with the same stride as data, hence n × stride values even though only n are
    // used.
    scratch.resize(n * stride);
    float* tmp = scratch.data();
    if (k.d > 0) {
        const int d = k.d;
        if (d % 2 == 1) {
            box_window(data, tmp, n, stride, d, d / 2);
            box_window(tmp, data, n, stride, d, d / 2);
            box_window(data, tmp, n, stride, d, d / 2);
        } else {
            // An even box has no centre, so the first two lean opposite ways and the third is one
            // wider and centred. For d = 4 they cover i - 2 to i + 1, i - 1 to i + 2, and i - 2 to
            // i + 2, so the result is not shifted.
            box_window(data, tmp, n, stride, d, d / 2);
            box_window(tmp, data, n, stride, d, d / 2 - 1);
            box_window(data, tmp, n, stride, d + 1, d / 2);
        }
        // Three passes between two buffers end in tmp, so the result has to be copied back.
        for (std::size_t i = 0; i < n; ++i) data[i * stride] = tmp[i * stride];
        return;
    }
    const int radius = int(k.gauss.size() / 2);
    for (std::size_t i = 0; i < n; ++i) {
        double sum = 0;
        for (int t = -radius; t <= radius; ++t) {
            const std::int64_t j = std::int64_t(i) + t;
            if (j >= 0 && j < std::int64_t(n)) sum += k.gauss[std::size_t(t + radius)] * data[std::size_t(j) * stride];
        }
        // Goes to tmp first, because later positions still need the unblurred neighbours in data.
        tmp[i * stride] = float(sum);
    }
    for (std::size_t i = 0; i < n; ++i) data[i * stride] = tmp[i * stride];
}

// box_window down w columns n high at once, row by row, their rows
// `in_stride` and `out_stride` floats apart: each column's sums are formed
// in box_window's own order, so its values are the same, without striding
// down the columns one at a time.
[[gnu::target_clones("avx2", "default")]] void box_window_columns(const float* in, std::size_t in_stride, float* out,
                                                                  std::size_t out_stride, std::size_t n, std::size_t w,
                                                                  int width, int off, std::vector<double>& sums) {
    // sums holds one running total per column. The caller passes the vector in so that its memory
    // is reused between passes, and assign resets it each time.
    sums.assign(w, 0.0);
    double* sum = sums.data();
    auto row = [&](std::int64_t j) -> const float* {
        return j >= 0 && j < std::int64_t(n) ? in + std::size_t(j) * in_stride : nullptr;
    };
    for (int k = 0; k < width; ++k)
        if (const float* r = row(std::int64_t(k) - off))
            for (std::size_t c = 0; c < w; ++c) sum[c] += double(r[c]);
    for (std::size_t i = 0; i < n; ++i) {
        float* o = out + i * out_stride;
        for (std::size_t c = 0; c < w; ++c) o[c] = float(sum[c] / width);
        const float* enter = row(std::int64_t(i) + 1 - off + width - 1);
        // The row leaving the window is read after row i of out is written, so in and out must not
        // share memory. A null row lies outside the grid and counts as zeros, as in box_window.
        const float* leave = row(std::int64_t(i) - off);
        if (enter && leave)
            for (std::size_t c = 0; c < w; ++c) sum[c] += double(enter[c]) - double(leave[c]);
        else if (enter)
            for (std::size_t c = 0; c < w; ++c) sum[c] += double(enter[c]) - 0.0;
        else if (leave)
            for (std::size_t c = 0; c < w; ++c) sum[c] += 0.0 - double(leave[c]);
    }
}

// blur_line across every row of a w × h grid, then down every column: the
// same values, rows all zero skipped (they blur to zeros) and the columns
// taken together, a band at a time: a band's passes stay in the cache and
// need no second grid.
void blur_grid(const ShadowKernel& k, float* cells, std::uint32_t w, std::uint32_t h) {
    std::vector<float> scratch;
    for (std::uint32_t j = 0; j < h; ++j) {
        float* line = cells + std::size_t(j) * w;
        // Rows go first. A row that holds any value still spreads into the empty rows above and
        // below it, but only in the column passes that follow.
        if (std::any_of(line, line + w, [](float v) { return v != 0.0f; })) blur_line(k, line, w, 1, scratch);
    }
    const std::size_t n = h;
    if (k.d > 0) {
        constexpr std::size_t k_band = 64;
        // The band is packed with bw floats a row, while the grid keeps its own stride of w; this
        // is why the two strides swap places between the passes. With w = 150 the bands are 64, 64
        // and 22 columns wide.
        std::vector<float> band(n * k_band);
        std::vector<double> sums;
        const int d = k.d;
        for (std::size_t first = 0; first < w; first += k_band) {
            const std::size_t bw = std::min<std::size_t>(k_band, w - first);
            float* columns = cells + first;
            float* tmp = band.data();
            if (d % 2 == 1) {
                box_window_columns(columns, w, tmp, bw, n, bw, d, d / 2, sums);
                box_window_columns(tmp, bw, columns, w, n, bw, d, d / 2, sums);
                box_window_columns(columns, w, tmp, bw, n, bw, d, d / 2, sums);
            } else {
                // The same widths and offsets as the even case of blur_line; the two must stay in
                // step, or the blur would differ between the axes.
                box_window_columns(columns, w, tmp, bw, n, bw, d, d / 2, sums);
                box_window_columns(tmp, bw, columns, w, n, bw, d, d / 2 - 1, sums);
                box_window_columns(columns, w, tmp, bw, n, bw, d + 1, d / 2, sums);
            }
            // The third pass ends in the band, so its rows are put back into the grid before the
            // next band reuses the buffer.
            for (std::size_t i = 0; i < n; ++i) std::copy(tmp + i * bw, tmp + (i + 1) * bw, columns + i * w);
        }
        return;
    }
    // The Gaussian needs a full second grid, because each output row reads input rows above it
    // that would already have been overwritten. Whole rows are added up at a time, which avoids
    // walking down single columns.
    std::vector<float> tmp(std::size_t(w) * h);
    const int radius = int(k.gauss.size() / 2);
    std::vector<double> sum(w);
    for (std::size_t i = 0; i < n; ++i) {
        std::fill(sum.begin(), sum.end(), 0.0);
        for (int t = -radius; t <= radius; ++t) {
            const std::int64_t j = std::int64_t(i) + t;
            if (j < 0 || j >= std::int64_t(n)) continue;
            const double g = k.gauss[std::size_t(t + radius)];
            const float* r = cells + std::size_t(j) * w;
            for (std::size_t c = 0; c < w; ++c) sum[c] += g * r[c];
        }
        float* o = tmp.data() + i * w;
        for (std::size_t c = 0; c < w; ++c) o[c] = float(sum[c]);
    }
    std::copy(tmp.begin(), tmp.end(), cells);
}

}  // namespace

// The result is always opaque, and whatever parse_hex_rgb does not accept gives the fallback.
CanvasColour parse_hex_colour(const std::string& text, CanvasColour fallback) {
    const auto rgb = parse_hex_rgb(text, HashMark::Required);
    if (!rgb) return fallback;
    return {(*rgb)[0], (*rgb)[1], (*rgb)[2], 255};
}

// Reads "rgb(r,g,b)" or "rgba(r,g,b,a)", with lower-case names and after dropping spaces, and
// gives the fallback for any other form. Channels are rounded and clamped to 0 to 255, while alpha
// is clamped to 0 to 1 and then scaled: "rgba(255, 128, 0, 0.5)" has alpha 127.5, stored as 128.
CanvasColour parse_rgba_colour(const std::string& text, CanvasColour fallback) {
    std::string s;
    for (char c : text)
        if (c != ' ') s += c;
    const bool alpha = s.rfind("rgba(", 0) == 0;
    if (!alpha && s.rfind("rgb(", 0) != 0) return fallback;
    if (s.empty() || s.back() != ')') return fallback;
    // Drops the prefix of 5 or 4 characters and the closing bracket, so the length shrinks by 6 or
    // 5. The checks above make sure that both are there.
    const std::string inner = s.substr(alpha ? 5 : 4, s.size() - (alpha ? 6 : 5));
    std::vector<double> parts;
    std::size_t start = 0;
    // The <= lets a trailing comma produce one more, empty part, which goes to the number parser
    // like the others instead of being silently dropped.
    while (start <= inner.size()) {
        const std::size_t comma = inner.find(',', start);
        const std::string part = inner.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
        const std::optional<double> v = parse_floating_point(part);
        // Infinity and NaN are turned away here, before the clamping and the conversion to 8 bits.
        if (!v || !std::isfinite(*v)) return fallback;
        parts.push_back(*v);
        if (comma == std::string::npos) break;
        start = comma + 1;
    }
    if (parts.size() != (alpha ? 4u : 3u)) return fallback;
    auto channel = [](double v) {
        return std::uint8_t(std::clamp(js_round(v), 0.0, 255.0));
    };
    // The engine keeps a colour's alpha as 8 bits.
    const double a = alpha ? std::clamp(parts[3], 0.0, 1.0) : 1.0;
    return {channel(parts[0]), channel(parts[1]), channel(parts[2]), std::uint8_t(js_round(a * 255))};
}

std::array<std::uint8_t, 4> premultiply(CanvasColour c) {
    // Scaling by a + 1 and shifting keeps opaque colours exact and never gives a channel above the
    // alpha. It rounds down, so it can differ by one from mul_div255: 50 at alpha 100 gives 5050
    // >> 8 = 19 here and 20 there.
    const unsigned k = c.a + 1u;
    return {std::uint8_t((c.r * k) >> 8), std::uint8_t((c.g * k) >> 8), std::uint8_t((c.b * k) >> 8), c.a};
}

Picture premultiplied_canvas(Picture picture) {
    if (picture.layout == PixelLayout::Rgb8) {
        // Opaque: nothing to multiply, the rows widened in parallel.
        Picture canvas = make_picture_unfilled(picture.width, picture.height, PixelLayout::Rgba8);
        for_canvas_rows(canvas.height, 0, [&](std::uint32_t y) {
            const std::uint8_t* from = picture.row(y);
            std::uint8_t* into = canvas.row(y);
            for (std::uint32_t x = 0; x < canvas.width; ++x, from += 3, into += 4)
                into[0] = from[0], into[1] = from[1], into[2] = from[2], into[3] = 255;
        });
        return canvas;
    }
    // The picture is taken by value, so an Rgba8 one is moved and multiplied in its own memory,
    // while other layouts are converted first. The input must have straight alpha; a canvas that
    // is already premultiplied would be darkened a second time.
    Picture canvas =
        picture.layout == PixelLayout::Rgba8 ? std::move(picture) : convert_picture(picture, PixelLayout::Rgba8);
    for_canvas_rows(canvas.height, 0, [&canvas](std::uint32_t y) {
        std::uint8_t* p = canvas.row(y);
        for (std::size_t i = 0, n = canvas.row_bytes(); i < n; i += 4) {
            const unsigned a = p[i + 3];
            if (a == 255) continue;
            p[i] = mul_div255(p[i], a);
            p[i + 1] = mul_div255(p[i + 1], a);
            p[i + 2] = mul_div255(p[i + 2], a);
        }
    });
    return canvas;
}

void unpremultiply_pixels(std::uint8_t* p, std::size_t count) {
    for (std::size_t i = 0, n = count * 4; i < n; i += 4) {
        const unsigned a = p[i + 3];
        if (a == 255) continue;
        // Adding a / 2 rounds to the nearest, and the min holds back a colour larger than its
        // alpha. Fully transparent pixels become black, as their colour cannot be recovered. The
        // trip through 8 bits loses detail: 200 at alpha 128 is stored as 100 and comes back as
        // 199.
        for (int c = 0; c < 3; ++c) p[i + c] = a ? std::uint8_t(std::min(255u, (p[i + c] * 255u + a / 2) / a)) : 0;
    }
}

void unpremultiply_canvas(Picture& canvas) {
    for_canvas_rows(canvas.height, 0,
                    [&canvas](std::uint32_t y) { unpremultiply_pixels(canvas.row(y), canvas.width); });
}

void clear_pixel(std::uint8_t* px, double coverage) {
    if (coverage <= 0) return;
    const unsigned aa = coverage >= 1 ? 255u : unsigned(js_round(coverage * 255));
    // Counting from 256 means that a coverage too small to reach one step leaves the pixel
    // unchanged. All four channels are scaled alike, so the pixel stays premultiplied: coverage
    // 0.5 gives aa = 128 and keep = 128, which halves each value.
    const unsigned keep = aa == 255 ? 0u : 256u - aa;
    for (int c = 0; c < 4; ++c) px[c] = std::uint8_t((px[c] * keep) >> 8);
}

void sample_bilinear(const Picture& source, double u, double v, std::uint8_t out[4]) {
    // u and v are in source pixels, with pixel centres at halves. Any layout other than Rgb8 is
    // read as four bytes a pixel, so the source must be one of those two.
    const Tap tx = bilinear_tap(u, source.width), ty = bilinear_tap(v, source.height);
    if (source.layout == PixelLayout::Rgb8)
        bilinear_sample<3>(source, tx, ty, out);
    else
        bilinear_sample<4>(source, tx, ty, out);
}

namespace {

template <class PixelWork>
void for_rect_pixels(Picture& canvas, IntRect rect, const PixelWork& work) {
    // The rectangle is half-open and is cut to the canvas, so one that lies outside or is inverted
    // touches nothing. The 64-bit values let negative corners be compared with the unsigned canvas
    // size.
    const std::int64_t x0 = std::max<std::int64_t>(rect.x0, 0), y0 = std::max<std::int64_t>(rect.y0, 0);
    const std::int64_t x1 = std::min<std::int64_t>(rect.x1, canvas.width);
    const std::int64_t y1 = std::min<std::int64_t>(rect.y1, canvas.height);
    for (std::int64_t y = y0; y < y1; ++y) {
        std::uint8_t* row = canvas.row(std::uint32_t(y));
        for (std::int64_t x = x0; x < x1; ++x) work(row + x * 4);
    }
}

}  // namespace

void fill_rect(Picture& canvas, IntRect rect, CanvasColour colour) {
    // Premultiplied once for all pixels, as blend_pixel is given premultiplied sources throughout
    // this code.
    const auto src = premultiply(colour);
    for_rect_pixels(canvas, rect, [&src](std::uint8_t* px) { blend_pixel(px, src.data(), 1.0); });
}

void clear_rect(Picture& canvas, IntRect rect) {
    // Writes zeros straight into the pixels, since blending a transparent colour over them would
    // not erase anything.
    for_rect_pixels(canvas, rect, [](std::uint8_t* px) { std::memset(px, 0, 4); });
}

ImageDraw::ImageDraw(const Picture& source, CanvasRect src, CanvasRect dst, CanvasSampling sampling,
                     std::uint32_t canvas_width, std::uint32_t canvas_height)
    : m_sampling(sampling) {
    // Returning early leaves m_source unset, which row checks before it draws.
    if (source.width == 0 || source.height == 0 || src.w <= 0 || src.h <= 0 || dst.w <= 0 || dst.h <= 0) return;
    // A source rectangle past the picture is cut, and the destination with it.
    const double kx = dst.w / src.w, ky = dst.h / src.h;
    // Keeps the scale while trimming. With src.x = -10, src.w = 100 and a destination of 200 from
    // 0, kx is 2: the destination starts at 20 with width 180, and the source at 0 with width 90.
    // src.x is reset last because the three steps before it use it.
    if (src.x < 0) dst.x -= src.x * kx, dst.w += src.x * kx, src.w += src.x, src.x = 0;
    if (src.y < 0) dst.y -= src.y * ky, dst.h += src.y * ky, src.h += src.y, src.y = 0;
    if (src.x + src.w > source.width) dst.w -= (src.x + src.w - source.width) * kx, src.w = source.width - src.x;
    if (src.y + src.h > source.height) dst.h -= (src.y + src.h - source.height) * ky, src.h = source.height - src.y;
    if (src.w <= 0 || src.h <= 0 || dst.w <= 0 || dst.h <= 0) return;

    // Rounded outwards so that partly covered edge pixels are included; m_cover_x and cover_y then
    // weaken them by the share that is covered.
    std::int64_t x0 = std::int64_t(std::floor(dst.x)), x1 = std::int64_t(std::ceil(dst.x + dst.w));
    std::int64_t y0 = std::int64_t(std::floor(dst.y)), y1 = std::int64_t(std::ceil(dst.y + dst.h));
    x0 = std::max<std::int64_t>(x0, 0), y0 = std::max<std::int64_t>(y0, 0);
    x1 = std::min<std::int64_t>(x1, canvas_width), y1 = std::min<std::int64_t>(y1, canvas_height);
    if (x0 >= x1 || y0 >= y1) return;

    // Only the address is kept, so the source must outlive this object.
    m_source = &source;
    m_src = src;
    m_dst = dst;
    m_x0 = x0, m_x1 = x1, m_y0 = y0, m_y1 = y1;
    const std::size_t columns = std::size_t(x1 - x0);
    m_taps.resize(columns);
    m_cover_x.resize(columns);
    for (std::size_t i = 0; i < columns; ++i) {
        const std::int64_t x = x0 + std::int64_t(i);
        // Maps the centre of the canvas pixel back into the source: with a 100-wide source drawn
        // 50 wide from 0, x = 3 gives 3.5 × 100 / 50 = 7. The columns are the same for every row,
        // so they are worked out once; their index counts from m_x0.
        const double u = src.x + ((double(x) + 0.5 - dst.x) * src.w) / dst.w;
        m_taps[i] = sampling == CanvasSampling::Bilinear ? bilinear_tap(u, source.width)
                                                         : Tap{nearest_index(u, source.width), 0, 0};
        m_cover_x[i] = span_coverage(x, dst.x, dst.x + dst.w);
    }
}

// row points at the start of the canvas row and is indexed by absolute x, not from `from`. The
// range is cut to the columns that have taps. The only scratch memory is per thread, so different
// rows can be drawn at the same time.
void ImageDraw::row(std::int64_t y, std::uint8_t* row, std::int64_t from, std::int64_t to) const {
    if (!m_source || y < m_y0 || y >= m_y1) return;
    from = std::max(from, m_x0), to = std::min(to, m_x1);
    if (from >= to) return;
    const Picture& source = *m_source;
    const double v = m_src.y + ((double(y) + 0.5 - m_dst.y) * m_src.h) / m_dst.h;
    const double cover_y = span_coverage(y, m_dst.y, m_dst.y + m_dst.h);
    const Tap ty = m_sampling == CanvasSampling::Bilinear ? bilinear_tap(v, source.height)
                                                          : Tap{nearest_index(v, source.height), 0, 0};
    const std::uint8_t* r0 = source.row(ty.i0);
    const bool opaque = source.layout == PixelLayout::Rgb8;
    if (m_sampling != CanvasSampling::Bilinear) {
        for (std::int64_t x = from; x < to; ++x) {
            const std::size_t i = std::size_t(x - m_x0);
            const std::uint8_t* at = r0 + std::size_t(m_taps[i].i0) * (opaque ? 3 : 4);
            const std::uint8_t px[4] = {at[0], at[1], at[2], opaque ? std::uint8_t(255) : at[3]};
            blend_pixel(row + std::size_t(x) * 4, px, m_cover_x[i] * cover_y);
        }
        return;
    }
    // The four weights are (16 - fx)(16 - fy), fx(16 - fy), (16 - fx)fy and
    // fx fy: the two source rows are mixed down once for the whole row, and
    // each pixel mixes two of those sums across, to the same total. The
    // taps only move right, so the columns the row reads lie between the
    // first's and the last's.
    const std::uint8_t* r1 = source.row(ty.i1);
    // A worked pixel: values 100 and 200 that are the same in both rows mix down to 1600 and 3200;
    // with tx.f = 4 they mix across to 1600 × 12 + 3200 × 4 = 32000, and 32000 >> 8 is 125.
    const unsigned fy = ty.f, up = 16 - fy;
    const std::uint32_t first = m_taps[std::size_t(from - m_x0)].i0, last = m_taps[std::size_t(to - 1 - m_x0)].i1;
    thread_local std::vector<std::uint16_t> mixed;  // each at most 255 × 16
    // An Rgb8 source's pixels take three sums each; the alpha an opaque
    // pixel would mix down to, 255 × 16, goes in when a pixel is read.
    const std::size_t bpp = opaque ? 3 : 4, count = (std::size_t(last) - first + 1) * bpp;
    mixed.resize(count + 1);  // a pixel is read as four sums
    std::uint16_t* sums = mixed.data();
    const std::uint8_t* above = r0 + std::size_t(first) * bpp;
    const std::uint8_t* below = r1 + std::size_t(first) * bpp;
    for (std::size_t k = 0; k < count; ++k) sums[k] = std::uint16_t(above[k] * up + below[k] * fy);
    sums[count] = 0;
    constexpr std::uint16_t k_opaque_sum = 255 * 16;
    // An opaque pixel covering its canvas pixel whole takes its place, as
    // blend_pixel would have it.
    const bool replaces = opaque && cover_y >= 1;
    for (std::int64_t x = from; x < to; ++x) {
        const std::size_t i = std::size_t(x - m_x0);
        const Tap& tx = m_taps[i];
        const std::uint16_t* left = sums + std::size_t(tx.i0 - first) * bpp;
        const std::uint16_t* right = sums + std::size_t(tx.i1 - first) * bpp;
        std::uint8_t px[4];
#if defined(__SSE2__)
        // At most 255 × 256 in each lane: unsigned 16 bits hold it.
        __m128i l = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(left));
        __m128i r = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(right));
        // For an Rgb8 source the fourth lane has loaded the next pixel's first sum, or the spare
        // one at the end, so it is overwritten. Both sides being 255 × 16, the alpha comes out as
        // 255 for any weight.
        if (opaque) l = _mm_insert_epi16(l, k_opaque_sum, 3), r = _mm_insert_epi16(r, k_opaque_sum, 3);
        const __m128i mixed_across = _mm_add_epi16(_mm_mullo_epi16(l, _mm_set1_epi16(short(16 - tx.f))),
                                                   _mm_mullo_epi16(r, _mm_set1_epi16(short(tx.f))));
        // The shift has to be the logical one, because sums above 32767 would count as negative in
        // an arithmetic shift. Afterwards each lane is at most 255, so the packing never
        // saturates.
        const __m128i bytes = _mm_packus_epi16(_mm_srli_epi16(mixed_across, 8), _mm_setzero_si128());
        const std::int32_t packed = _mm_cvtsi128_si32(bytes);
        std::memcpy(px, &packed, 4);
#else
        for (int c = 0; c < 4; ++c) {
            const unsigned l = opaque && c == 3 ? k_opaque_sum : left[c],
                           r = opaque && c == 3 ? k_opaque_sum : right[c];
            px[c] = std::uint8_t((l * (16 - tx.f) + r * tx.f) >> 8);
        }
#endif
        if (replaces && m_cover_x[i] >= 1)
            std::memcpy(row + std::size_t(x) * 4, px, 4);
        else
            blend_pixel(row + std::size_t(x) * 4, px, m_cover_x[i] * cover_y);
    }
}

void draw_image(Picture& canvas, const Picture& source, CanvasRect src, CanvasRect dst, CanvasSampling sampling,
                const IntRect* clip, unsigned threads) {
    // The clip only limits which pixels are written and does not change the scaling, so drawing in
    // clipped parts gives the same pixels as drawing whole. The canvas is written while the source
    // is read, so they must be separate pictures.
    const ImageDraw draw(source, src, dst, sampling, canvas.width, canvas.height);
    std::int64_t x0 = draw.x0(), x1 = draw.x1(), y0 = draw.y0(), y1 = draw.y1();
    if (clip) {
        x0 = std::max(x0, clip->x0), y0 = std::max(y0, clip->y0);
        x1 = std::min(x1, clip->x1), y1 = std::min(y1, clip->y1);
    }
    if (x0 >= x1 || y0 >= y1) return;
    for_canvas_rows(std::uint32_t(y1 - y0), threads, [&](std::uint32_t j) {
        const std::int64_t y = y0 + j;
        draw.row(y, canvas.row(std::uint32_t(y)), x0, x1);
    });
}

void script_blur_pixels(std::uint8_t* data, std::uint32_t w, std::uint32_t h, double sigma) {
    // The negated test also turns away a NaN sigma. The size check protects box_pass, which needs
    // at least one pixel along each axis.
    if (!(sigma > 0) || w == 0 || h == 0) return;
    const std::size_t n = std::size_t(w) * h * 4;
    std::vector<float> a(n), b(n);
    for (std::size_t i = 0; i < n; i += 4) {
        // Colours are weighted by their alpha before averaging, so that transparent pixels do not
        // bleed their colour into visible ones. Alpha itself stays on the 0 to 255 scale, which is
        // why 255 / alpha undoes the weighting further down.
        const double alpha = data[i + 3] / 255.0;
        a[i] = float(data[i] * alpha);
        a[i + 1] = float(data[i + 1] * alpha);
        a[i + 2] = float(data[i + 2] * alpha);
        a[i + 3] = float(data[i + 3]);
    }
    for (int size : box_sizes(sigma)) {
        const int r = (size - 1) / 2;
        // Across from a into b, then down from b into a, so each size starts and ends in a and the
        // result is read from there.
        box_pass(a.data(), b.data(), w, h, r, true);
        box_pass(b.data(), a.data(), w, h, r, false);
    }
    for (std::size_t i = 0; i < n; i += 4) {
        const double alpha = a[i + 3];
        // Where nothing visible reached a pixel, k is 0 and the colour becomes black instead of
        // dividing by zero.
        const double k = alpha > 0 ? 255 / alpha : 0;
        data[i] = clamped_byte(a[i] * k);
        data[i + 1] = clamped_byte(a[i + 1] * k);
        data[i + 2] = clamped_byte(a[i + 2] * k);
        data[i + 3] = clamped_byte(alpha);
    }
}

void script_saturate_pixels(std::uint8_t* data, std::size_t count, double s) {
    if (s == 1) return;
    // Each row of the matrix adds up to 1 for any s, so greys keep their value. At s = 0 the three
    // rows are equal and the result is grey: 100, 150, 200 becomes 142.95, stored as 143. Alpha is
    // left alone, and the colours are expected to be straight, not premultiplied.
    const double m[9] = {
        0.213 + 0.787 * s, 0.715 - 0.715 * s, 0.072 - 0.072 * s, 0.213 - 0.213 * s, 0.715 + 0.285 * s,
        0.072 - 0.072 * s, 0.213 - 0.213 * s, 0.715 - 0.715 * s, 0.072 + 0.928 * s,
    };
    for (std::size_t i = 0; i < count * 4; i += 4) {
        const double r = data[i], g = data[i + 1], b = data[i + 2];
        data[i] = clamped_byte(m[0] * r + m[1] * g + m[2] * b);
        data[i + 1] = clamped_byte(m[3] * r + m[4] * g + m[5] * b);
        data[i + 2] = clamped_byte(m[6] * r + m[7] * g + m[8] * b);
    }
}

void script_blur_canvas(Picture& canvas, double sigma, double saturation) {
    const std::uint32_t w = canvas.width, h = canvas.height;
    if (w == 0 || h == 0) return;
    // A wide blur is done on a smaller copy to save work. With sigma = 24, d is 4, so a 1000-wide
    // canvas shrinks to 250 and is blurred with sigma 6. Below sigma 12, d is 1 and the size stays
    // the same.
    const double d = std::max(1.0, std::floor(sigma / 6));
    const auto rw = std::uint32_t(std::max(1.0, js_round(w / d)));
    const auto rh = std::uint32_t(std::max(1.0, js_round(h / d)));
    Picture small = make_picture(rw, rh, PixelLayout::Rgba8);
    draw_image(small, canvas, {0, 0, double(w), double(h)}, {0, 0, double(rw), double(rh)}, CanvasSampling::Bilinear);
    // getImageData, the script's passes, putImageData.
    unpremultiply_canvas(small);
    // Uses the real ratio rw / w and not 1 / d, because the reduced size was rounded.
    script_blur_pixels(small.samples.data(), rw, rh, sigma * rw / w);
    script_saturate_pixels(small.samples.data(), std::size_t(rw) * rh, saturation);
    small = premultiplied_canvas(small);
    if (rw == w && rh == h) {
        canvas = std::move(small);
        return;
    }
    Picture out = make_picture(w, h, PixelLayout::Rgba8);
    draw_image(out, small, {0, 0, double(rw), double(rh)}, {0, 0, double(w), double(h)}, CanvasSampling::Bilinear);
    canvas = std::move(out);
}

// Gives the share of pixel (px, py) that the shape covers, from 0 to 1. Away from the corners this
// is the product of the overlaps along x and y; only pixels whose centre lies in a corner square
// are tested against the arc.
double round_rect_coverage(const RoundRect& r, std::int64_t px, std::int64_t py) {
    const double cover = span_coverage(px, r.x, r.x + r.w) * span_coverage(py, r.y, r.y + r.h);
    // Limited to half of each side, so that corner arcs cannot overlap on a narrow shape. A radius
    // under half a pixel is drawn as a square corner.
    const double radius = std::max(0.0, std::min({r.radius, r.w / 2, r.h / 2}));
    if (cover <= 0 || radius < 0.5) return cover;
    const double cx = px + 0.5, cy = py + 0.5;
    double ox = 0, oy = 0;
    if (cx < r.x + radius)
        ox = r.x + radius;
    else if (cx > r.x + r.w - radius)
        ox = r.x + r.w - radius;
    else
        return cover;
    if (cy < r.y + radius)
        oy = r.y + radius;
    else if (cy > r.y + r.h - radius)
        oy = r.y + r.h - radius;
    else
        return cover;
    // Within a corner: the signed distance to the arc stands in for the
    // area. Half a pixel or more away from the arc it is all or nothing,
    // which the squared distance tells without the root (with a margin far
    // above any rounding of either).
    const double dx = cx - ox, dy = cy - oy, squared = dx * dx + dy * dy;
    const double outside = radius + 0.5, inside = radius - 0.5;
    if (squared > outside * outside * (1 + 1e-9)) return 0;
    if (squared < inside * inside * (1 - 1e-9)) return cover;
    const double d = std::hypot(dx, dy) - radius;
    // With radius 10, a centre 10.2 from the arc's centre has d = 0.2 and is covered by 0.3. The
    // min with cover keeps the partial cover of the straight edges where the arc meets them.
    return std::min(cover, std::clamp(0.5 - d, 0.0, 1.0));
}

ShadowMask::ShadowMask(const RoundRect& shape, double blur, std::uint32_t width, std::uint32_t height)
    : m_width(width), m_height(height) {
    // The shadow of a plain rectangle is the product of a horizontal and a vertical profile, so
    // two blurred lines stand for the whole area. Round corners break this, so what they cut away
    // is blurred separately and subtracted in row; blurring is linear, so the difference equals
    // the blurred round shape. Sigma is half the blur value.
    const ShadowKernel kernel = shadow_kernel(blur / 2);
    const int reach = kernel.reach();
    std::vector<float> scratch;
    // The rectangle's two profiles, over the canvas and beyond it by the kernel's reach.
    auto profile = [&](double lo, double len, std::uint32_t size) {
        // blur_line takes values past the array as zero, so without the margin a shape running
        // beyond the canvas would fade at its border. With size 100 and reach 8 the line has 116
        // values, and index 8 is canvas column 0.
        const std::size_t n = std::size_t(size) + 2 * std::size_t(reach);
        std::vector<float> line(n);
        for (std::size_t i = 0; i < n; ++i) line[i] = float(span_coverage(std::int64_t(i) - reach, lo, lo + len));
        blur_line(kernel, line.data(), n, 1, scratch);
        return std::vector<float>(line.begin() + reach, line.begin() + reach + size);
    };
    m_columns = profile(shape.x, shape.w, width);
    m_rows = profile(shape.y, shape.h, height);

    // Each corner's cut-out (what the rectangle covers and the round one does not), blurred on a grid of its own.
    const double radius = std::max(0.0, std::min({shape.radius, shape.w / 2, shape.h / 2}));
    // The same limit as in round_rect_coverage, which treats such corners as square, so there is
    // nothing to subtract.
    if (radius < 0.5) return;
    const double corners[4][2] = {{shape.x, shape.y},
                                  {shape.x + shape.w - radius, shape.y},
                                  {shape.x, shape.y + shape.h - radius},
                                  {shape.x + shape.w - radius, shape.y + shape.h - radius}};
    // The four at once: each blurs a grid of several times the radius squared.
    Corner found[4];
    // Each job writes only its own entry of found, so no lock is needed; blur_grid brings its own
    // scratch memory for the same reason.
    run_on_workers(4, [&](std::size_t k) {
        const auto& at = corners[k];
        Corner& c = found[k];
        c.x0 = std::int64_t(std::floor(at[0])) - reach;
        c.y0 = std::int64_t(std::floor(at[1])) - reach;
        // The 2 allows for a corner square that does not start on a pixel boundary and so touches
        // more pixels than its size. Radius 10 with reach 8 makes a grid of 12 + 16 = 28 a side.
        c.w = std::uint32_t(std::ceil(radius) + 2) + 2 * std::uint32_t(reach);
        c.h = c.w;
        c.cells.assign(std::size_t(c.w) * c.h, 0.0f);
        bool any = false;
        for (std::uint32_t j = 0; j < c.h; ++j)
            for (std::uint32_t i = 0; i < c.w; ++i) {
                const std::int64_t px = c.x0 + i, py = c.y0 + j;
                if (px + 1 <= at[0] || px >= at[0] + radius || py + 1 <= at[1] || py >= at[1] + radius) continue;
                const double rect =
                    span_coverage(px, shape.x, shape.x + shape.w) * span_coverage(py, shape.y, shape.y + shape.h);
                // Both coverages include the partial cover along the straight edges, so the
                // difference is just what the rounding removes.
                const double lost = rect - round_rect_coverage(shape, px, py);
                if (lost > 0) any = true, c.cells[std::size_t(j) * c.w + i] = float(lost);
            }
        if (!any) {
            // An empty grid marks a corner that takes nothing away; the loop after the jobs leaves
            // it out of m_corners.
            c.cells.clear();
            return;
        }
        blur_grid(kernel, c.cells.data(), c.w, c.h);
    });
    for (Corner& c : found)
        if (!c.cells.empty()) m_corners.push_back(std::move(c));
}

// Writes columns from to to - 1 of row y, with out indexed by absolute x. y must be below the
// height given to the constructor, as m_rows has one entry per canvas row and is not checked here.
void ShadowMask::row(std::uint32_t y, float* out, std::uint32_t from, std::uint32_t to) const {
    to = std::min(to, m_width);
    const float down = m_rows[y];
    for (std::uint32_t x = from; x < to; ++x) out[x] = m_columns[x] * down;
    // With a wide blur the corner grids can reach over one another, so each in turn takes away its
    // part.
    for (const Corner& c : m_corners) {
        const std::int64_t j = std::int64_t(y) - c.y0;
        if (j < 0 || j >= std::int64_t(c.h)) continue;
        const float* cells = c.cells.data() + std::size_t(j) * c.w;
        const std::int64_t x0 = std::max<std::int64_t>({0, c.x0, from});
        const std::int64_t x1 = std::min<std::int64_t>({std::int64_t(to), c.x0 + c.w});
        // The product and the cut-out were blurred separately in floats, so their difference can
        // fall just under zero; the max keeps it from going negative.
        for (std::int64_t x = x0; x < x1; ++x) out[x] = std::max(0.0f, out[x] - cells[x - c.x0]);
    }
}

}  // namespace corvalind
