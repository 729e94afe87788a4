#include "imagefx/editor_background.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstring>
#include <limits>
#include <regex>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
#endif

#include <nlohmann/json.hpp>

#include "base/numbers.hpp"

namespace corvalind {

namespace {

using nlohmann::json;

inline double js_round(double v) { return std::floor(v + 0.5); }

double number_or(const json& object, const char* key, double fallback) {
    const auto it = object.find(key);
    if (it == object.end() || !it->is_number()) return fallback;
    const double v = it->get<double>();
    return std::isfinite(v) ? v : fallback;
}

std::string text_or(const json& object, const char* key, const std::string& fallback = {}) {
    const auto it = object.find(key);
    return it != object.end() && it->is_string() ? it->get<std::string>() : fallback;
}

// Where the picture covers the canvas whole: whatever a fill draws there is
// replaced by the picture's own pixels, so the fills leave it out. A cross
// of two rectangles, the rows between the round corners and the columns
// between them; either may be empty.
struct Hole {
    IntRect rows, columns;  // rows.y spans columns.y; columns.x lies within rows.x
    // Per canvas row once worked out, wider than the cross in the rows of
    // the round corners, where the picture covers more than the columns.
    std::vector<std::pair<std::int64_t, std::int64_t>> spans;

    // The cross's columns [x0, x1) in row y; empty when x0 >= x1.
    std::pair<std::int64_t, std::int64_t> cross_in_row(std::int64_t y) const {
        if (y >= rows.y0 && y < rows.y1) return {rows.x0, rows.x1};
        if (y >= columns.y0 && y < columns.y1) return {columns.x0, columns.x1};
        return {0, 0};
    }
    std::pair<std::int64_t, std::int64_t> in_row(std::int64_t y) const {
        return spans.empty() ? cross_in_row(y) : spans[std::size_t(y)];
    }
};

// f(x0, x1) for each span of row y outside the hole.
template <class Span>
void for_row_spans(std::uint32_t y, std::uint32_t width, const Hole& hole, const Span& f) {
    const auto [x0, x1] = hole.in_row(y);
    if (x0 >= x1) return f(std::int64_t(0), std::int64_t(width));
    if (x0 > 0) f(std::int64_t(0), x0);
    if (x1 < std::int64_t(width)) f(x1, std::int64_t(width));
}

// --- the frame -----------------------------------------------------------

struct Frame {
    RoundRect clip;  // the picture's place with its round corners
    RoundRect edge_outer;  // the light edge's outside and inside
    RoundRect edge_inner;
    double edge_width = 1;
    std::uint8_t shadow_alpha = 0;  // 0: no shadow
    double shadow_blur = 0, shadow_offset = 0;
};

Frame frame_of(std::uint32_t w, std::uint32_t h, const CanvasSize& canvas, const BackgroundPlan& plan) {
    const double o = std::min(w, h);
    const double x = (double(canvas.width) - w) / 2, y = (double(canvas.height) - h) / 2;
    const double radius = plan.corners / 100 * o * 0.5;
    Frame f;
    f.clip = {x, y, double(w), double(h), std::max(0.0, std::min({radius, w / 2.0, h / 2.0}))};
    if (plan.shadow > 0) {
        f.shadow_alpha = std::uint8_t(js_round(std::clamp(0.18 + plan.shadow / 250, 0.0, 1.0) * 255));
        f.shadow_blur = o * plan.shadow / 400;
        f.shadow_offset = o * plan.shadow / 1600;
    }
    // The stroke runs inset by half its width with the radius less half of
    // it: its outside is the picture's edge, its inside an inset of a whole
    // width; a path without round corners strokes square ones.
    const double lw = f.edge_width = std::max(1.0, o / 600);
    const double path_radius = std::max(0.0, std::min({radius - lw / 2, (w - lw) / 2, (h - lw) / 2}));
    f.edge_outer = {x, y, double(w), double(h), path_radius > 0 ? path_radius + lw / 2 : 0};
    f.edge_inner = {x + lw, y + lw, w - 2 * lw, h - 2 * lw, std::max(0.0, path_radius - lw / 2)};
    return f;
}

}  // namespace

BackgroundPlan read_background_plan(const json& params) {
    BackgroundPlan plan;
    if (!params.is_object()) return plan;
    plan.padding = std::clamp(number_or(params, "padding", plan.padding), 0.0, 100.0);
    plan.corners = std::clamp(number_or(params, "corners", plan.corners), 0.0, 100.0);
    plan.shadow = std::clamp(number_or(params, "shadow", plan.shadow), 0.0, 100.0);
    plan.ratio = text_or(params, "ratio", plan.ratio);
    if (auto it = params.find("edge"); it != params.end() && it->is_boolean()) plan.edge = it->get<bool>();

    const auto fill = params.find("fill");
    if (fill == params.end() || !fill->is_object()) return plan;
    const std::string cat = text_or(*fill, "cat");
    const CanvasColour black{0, 0, 0, 255};
    if (cat == "solid") {
        plan.fill = BackgroundFill::Solid;
        plan.colour = parse_hex_colour(text_or(*fill, "color"), black);
    } else if (cat == "abstract") {
        plan.fill = BackgroundFill::Picture;
        plan.picture_name = text_or(*fill, "name");
    } else if (cat == "grad") {
        plan.fill = BackgroundFill::Gradient;
        plan.angle = number_or(*fill, "angle", 0);
        if (auto stops = fill->find("stops"); stops != fill->end() && stops->is_array())
            for (const json& stop : *stops)
                plan.stops.push_back(parse_hex_colour(stop.is_string() ? stop.get<std::string>() : "", black));
    } else if (cat == "mesh") {
        plan.fill = BackgroundFill::Mesh;
        plan.colour = parse_hex_colour(text_or(*fill, "base"), black);
        if (auto blobs = fill->find("blobs"); blobs != fill->end() && blobs->is_array())
            for (const json& b : *blobs) {
                if (!b.is_object()) continue;
                plan.blobs.push_back({number_or(b, "fx", 0), number_or(b, "fy", 0), number_or(b, "r", 0),
                                      parse_hex_colour(text_or(b, "color"), black)});
            }
    } else if (cat == "glass") {
        plan.fill = BackgroundFill::Glass;
        plan.tint = parse_rgba_colour(text_or(*fill, "tint"), CanvasColour{255, 255, 255, 0});
        plan.blur = std::clamp(number_or(*fill, "blur", 0.06), 0.0, 1.0);
        plan.saturation = std::clamp(number_or(*fill, "saturation", 1), 0.0, 10.0);
    }
    return plan;
}

namespace {

// A side in whole pixels, checked before it is converted: past 32 bits, or
// not a number at all, it is held at the largest, which no canvas limit
// lets through.
std::uint32_t canvas_side(double side) {
    constexpr std::uint32_t largest = std::numeric_limits<std::uint32_t>::max();
    if (!(side < double(largest))) return largest;
    return std::uint32_t(std::max(1.0, js_round(side)));
}

}  // namespace

CanvasSize background_canvas_size(std::uint32_t w, std::uint32_t h, const BackgroundPlan& plan) {
    const double pad = std::min(w, h) * plan.padding / 100;
    double W = w + 2 * pad, H = h + 2 * pad;
    static const std::regex ratio("^(\\d+):(\\d+)$");
    std::smatch m;
    if (std::regex_match(plan.ratio, m, ratio)) {
        // A term past a double's range is as good as infinite: the canvas is too large.
        const double a = parse_floating_point(m[1].str()).value_or(HUGE_VAL);
        const double b = parse_floating_point(m[2].str()).value_or(HUGE_VAL);
        if (a > 0 && b > 0) {
            if (W / H < a / b)
                W = H * a / b;
            else
                H = W * b / a;
        }
    }
    return {canvas_side(W), canvas_side(H)};
}

namespace {

// A pw × ph picture scaled by `factor` times the cover scale and centred.
CanvasRect cover_rect(double pw, double ph, double W, double H, double factor) {
    const double k = std::max(W / pw, H / ph) * factor;
    return {(W - pw * k) / 2, (H - ph * k) / 2, pw * k, ph * k};
}

// The glass's reduced layer: the picture drawn over the canvas at 1.15
// times its cover size, reduced as the page's script reduces a canvas to
// blur it, blurred and saturated, premultiplied again. The enlarged layer
// is only ever read at the points the reduction samples, so it is computed
// there alone.
Picture glass_layer(const Picture& picture, const BackgroundPlan& plan, std::uint32_t width, std::uint32_t height) {
    const double W = width, H = height;
    const CanvasRect place = cover_rect(picture.width, picture.height, W, H, 1.15);
    const double sigma = js_round(std::max(W, H) * plan.blur);
    const double d = std::max(1.0, std::floor(sigma / 6));
    const auto rw = std::uint32_t(std::max(1.0, js_round(W / d)));
    const auto rh = std::uint32_t(std::max(1.0, js_round(H / d)));
    auto layer_pixel = [&](std::int64_t lx, std::int64_t ly, std::uint8_t out[4]) {
        lx = std::clamp<std::int64_t>(lx, 0, std::int64_t(width) - 1);
        ly = std::clamp<std::int64_t>(ly, 0, std::int64_t(height) - 1);
        const double u = ((lx + 0.5 - place.x) * picture.width) / place.w;
        const double v = ((ly + 0.5 - place.y) * picture.height) / place.h;
        sample_bilinear(picture, u, v, out);
    };
    Picture small = make_picture(rw, rh, PixelLayout::Rgba8);
    for_canvas_rows(rh, 0, [&](std::uint32_t j) {
        // The reduction's own bilinear taps into the layer.
        const double v = ((j + 0.5) * H) / rh - 0.5;
        const std::int64_t fixed_v = std::int64_t(std::floor(v * 65536.0));
        const std::int64_t y0 = fixed_v >> 16;
        const unsigned fy = unsigned((fixed_v >> 12) & 0xF);
        for (std::uint32_t i = 0; i < rw; ++i) {
            const double u = ((i + 0.5) * W) / rw - 0.5;
            const std::int64_t fixed_u = std::int64_t(std::floor(u * 65536.0));
            const std::int64_t x0 = fixed_u >> 16;
            const unsigned fx = unsigned((fixed_u >> 12) & 0xF);
            std::uint8_t a00[4], a01[4], a10[4], a11[4];
            layer_pixel(x0, y0, a00);
            layer_pixel(x0 + 1, y0, a01);
            layer_pixel(x0, y0 + 1, a10);
            layer_pixel(x0 + 1, y0 + 1, a11);
            const unsigned xy = fx * fy, w00 = 256 - 16 * fy - 16 * fx + xy, w01 = 16 * fx - xy, w10 = 16 * fy - xy;
            std::uint8_t* px = small.row(j) + std::size_t(i) * 4;
            for (int c = 0; c < 4; ++c)
                px[c] = std::uint8_t((a00[c] * w00 + a01[c] * w01 + a10[c] * w10 + a11[c] * xy) >> 8);
        }
    });
    unpremultiply_canvas(small);
    script_blur_pixels(small.samples.data(), rw, rh, sigma * rw / W);
    script_saturate_pixels(small.samples.data(), std::size_t(rw) * rh, plan.saturation);
    return premultiplied_canvas(std::move(small));
}

// Opaque RGB pixels as RGBA, four at a time from three 32-bit words where
// the bytes lie in that order.
void widen_opaque_words(const std::uint8_t* from, std::uint8_t* into, std::size_t count) {
    std::size_t i = 0;
    if constexpr (std::endian::native == std::endian::little) {
        for (; i + 4 <= count; i += 4, from += 12, into += 16) {
            std::uint32_t w[3], px[4];
            std::memcpy(w, from, 12);
            px[0] = w[0] | 0xFF000000u;
            px[1] = (w[0] >> 24) | (w[1] << 8) | 0xFF000000u;
            px[2] = (w[1] >> 16) | (w[2] << 16) | 0xFF000000u;
            px[3] = (w[2] >> 8) | 0xFF000000u;
            std::memcpy(into, px, 16);
        }
    }
    for (; i < count; ++i, from += 3, into += 4) into[0] = from[0], into[1] = from[1], into[2] = from[2], into[3] = 255;
}

#if defined(__x86_64__) && defined(__GNUC__)
// The same by one byte shuffle for every four pixels, where the processor
// has SSSE3: the twelfth pixel's twelve bytes are read as sixteen, so
// while at least six pixels are left, and the rest as above.
[[gnu::target("ssse3")]] void widen_opaque_shuffled(const std::uint8_t* from, std::uint8_t* into, std::size_t count) {
    const __m128i spread = _mm_setr_epi8(0, 1, 2, -1, 3, 4, 5, -1, 6, 7, 8, -1, 9, 10, 11, -1);
    const __m128i opaque = _mm_set1_epi32(int(0xFF000000u));
    std::size_t i = 0;
    for (; i + 6 <= count; i += 4, from += 12, into += 16) {
        const __m128i rgb = _mm_loadu_si128(reinterpret_cast<const __m128i*>(from));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(into), _mm_or_si128(_mm_shuffle_epi8(rgb, spread), opaque));
    }
    widen_opaque_words(from, into, count - i);
}

using Widen = void (*)(const std::uint8_t*, std::uint8_t*, std::size_t);
const Widen widen_opaque = __builtin_cpu_supports("ssse3") ? widen_opaque_shuffled : widen_opaque_words;
#else
void widen_opaque(const std::uint8_t* from, std::uint8_t* into, std::size_t count) {
    widen_opaque_words(from, into, count);
}
#endif

// blend_pixel of black at `alpha` and each pixel's `coverage`, spelt out
// for the shadow's millions of pixels: its colour is zero, so only the
// alpha is scaled. Without a branch: a coverage that rounds to nothing
// scales by 256/256 and adds nothing, so it leaves the pixel as it is.
// Four pixels at a time where the processor has SSE2, in the same
// arithmetic: the coverage is scaled in double precision as one pixel's
// is, and every product and shift is the same.
void shade_pixels(std::uint8_t* px, const float* coverage, std::size_t count, unsigned alpha) {
    // Rounded as Math.round does; truncation is the floor of a sum that is not negative.
    auto shade_of = [alpha](unsigned aa) {
        return aa == 255 ? alpha : (alpha * (aa + 1)) >> 8;
    };
    std::size_t i = 0;
#if defined(__SSE2__)
    const __m128i zero = _mm_setzero_si128();
    const __m128i full = _mm_set1_epi32(255), shade_full = _mm_set1_epi32(int(alpha));
    const __m128i alpha_lanes = _mm_set1_epi16(short(alpha)), one = _mm_set1_epi32(1), whole = _mm_set1_epi32(256);
    for (; i + 4 <= count; i += 4, px += 16) {
        const __m128 c = _mm_loadu_ps(coverage + i);
        // c * 255 + 0.5 in doubles, truncated; then held to [0, 255] as c >= 1 and c <= 0 are.
        const __m128d scale = _mm_set1_pd(255), half = _mm_set1_pd(0.5);
        const __m128i low = _mm_cvttpd_epi32(_mm_add_pd(_mm_mul_pd(_mm_cvtps_pd(c), scale), half));
        const __m128i high = _mm_cvttpd_epi32(_mm_add_pd(_mm_mul_pd(_mm_cvtps_pd(_mm_movehl_ps(c, c)), scale), half));
        __m128i aa = _mm_unpacklo_epi64(low, high);
        const __m128i at_least_one = _mm_castps_si128(_mm_cmpge_ps(c, _mm_set1_ps(1)));
        const __m128i above_zero = _mm_castps_si128(_mm_cmpgt_ps(c, _mm_setzero_ps()));
        aa = _mm_and_si128(_mm_or_si128(_mm_and_si128(at_least_one, full), _mm_andnot_si128(at_least_one, aa)),
                           _mm_or_si128(above_zero, at_least_one));
        // (alpha × (aa + 1)) >> 8 in 16-bit lanes: at most 255 × 256.
        const __m128i plus_one = _mm_packs_epi32(_mm_add_epi32(aa, one), zero);
        __m128i a = _mm_unpacklo_epi16(_mm_srli_epi16(_mm_mullo_epi16(plus_one, alpha_lanes), 8), zero);
        const __m128i is_full = _mm_cmpeq_epi32(aa, full);
        a = _mm_or_si128(_mm_and_si128(is_full, shade_full), _mm_andnot_si128(is_full, a));
        const __m128i keep = _mm_sub_epi32(whole, a);
        // Each pixel's keep in its four 16-bit lanes.
        const __m128i keep16 = _mm_packs_epi32(keep, keep);  // k0 k1 k2 k3 k0 k1 k2 k3, each at most 256
        const __m128i keep_lo = _mm_unpacklo_epi16(keep16, keep16);  // k0 k0 k1 k1 k2 k2 k3 k3
        const __m128i keep01 = _mm_unpacklo_epi32(keep_lo, keep_lo);  // k0 × 4, k1 × 4
        const __m128i keep23 = _mm_unpackhi_epi32(keep_lo, keep_lo);  // k2 × 4, k3 × 4
        const __m128i pixels = _mm_loadu_si128(reinterpret_cast<const __m128i*>(px));
        const __m128i kept01 = _mm_srli_epi16(_mm_mullo_epi16(_mm_unpacklo_epi8(pixels, zero), keep01), 8);
        const __m128i kept23 = _mm_srli_epi16(_mm_mullo_epi16(_mm_unpackhi_epi8(pixels, zero), keep23), 8);
        const __m128i out = _mm_adds_epu8(_mm_packus_epi16(kept01, kept23), _mm_slli_epi32(a, 24));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(px), out);
    }
#endif
    for (; i < count; ++i, px += 4) {
        const float c = coverage[i];
        const unsigned a = shade_of(c >= 1 ? 255u : c > 0 ? unsigned(double(c) * 255 + 0.5) : 0u);
        const unsigned keep = 256u - a;
        px[0] = std::uint8_t((px[0] * keep) >> 8);
        px[1] = std::uint8_t((px[1] * keep) >> 8);
        px[2] = std::uint8_t((px[2] * keep) >> 8);
        px[3] = std::uint8_t(std::min(255u, a + ((px[3] * keep) >> 8)));
    }
}

// The mesh's blobs, each a radial gradient from its colour to none.
struct Blob {
    double cx = 0, cy = 0, radius = 0;
    std::array<std::uint8_t, 4> colour{};
};

}  // namespace

// Everything a row needs, worked out once: the canvas, the hole, the frame,
// and what each fill draws with.
struct BackgroundRows::State {
    BackgroundPlan plan;
    CanvasSize size;
    std::uint32_t w = 0, h = 0;  // the picture's
    Picture owned;  // a picture of another layout than Rgb8, premultiplied
    const Picture* picture = nullptr;  // Rgb8 where it lies, else `owned`
    Frame frame;
    Hole hole;
    std::int64_t x_from = 0, x_to = 0;  // the columns the picture's place touches
    bool whole_offset = false;
    bool edge = false;
    std::optional<ShadowMask> shadow;
    std::array<std::uint8_t, 4> light{};
    // The fills'.
    std::array<std::uint8_t, 4> solid{};  // solid; the mesh's base
    std::vector<Blob> blobs;
    Picture fill_source;  // the glass's reduced layer, or the installed background premultiplied
    std::optional<ImageDraw> fill_draw;
    std::array<std::uint8_t, 4> tint{};
    // The gradient's line.
    double gx0 = 0, gy0 = 0, glx = 0, gly = 0, gsquared = 0;

    void picture_pixel(std::int64_t x, std::int64_t y, std::uint8_t p[4]) const {
        if (!whole_offset) return sample_bilinear(*picture, x + 0.5 - frame.clip.x, y + 0.5 - frame.clip.y, p);
        const std::uint32_t py = std::uint32_t(y - std::int64_t(frame.clip.y));
        const std::size_t px = std::size_t(x - std::int64_t(frame.clip.x));
        if (picture->layout == PixelLayout::Rgb8) {
            const std::uint8_t* from = picture->row(py) + px * 3;
            p[0] = from[0], p[1] = from[1], p[2] = from[2], p[3] = 255;
        } else {
            std::memcpy(p, picture->row(py) + px * 4, 4);
        }
    }

    // The picture's columns [x0, x1) of row y, whole pixels, straight into the row.
    void picture_span(std::int64_t y, std::int64_t x0, std::int64_t x1, std::uint8_t* row) const {
        if (!whole_offset) {
            for (std::int64_t x = x0; x < x1; ++x) picture_pixel(x, y, row + x * 4);
            return;
        }
        const std::uint8_t* from = picture->row(std::uint32_t(y - std::int64_t(frame.clip.y)));
        const std::size_t first = std::size_t(x0 - std::int64_t(frame.clip.x));
        if (picture->layout != PixelLayout::Rgb8) {
            std::memcpy(row + x0 * 4, from + first * 4, std::size_t(x1 - x0) * 4);
            return;
        }
        widen_opaque(from + first * 3, row + x0 * 4, std::size_t(x1 - x0));
    }

    // Whether border_pixel draws the picture's own pixel at (x, y) whatever
    // lies below: the shape covers it whole and the light edge not at all.
    bool covered_whole(std::int64_t x, std::int64_t y) const {
        if (round_rect_coverage(frame.clip, x, y) < 1) return false;
        return !edge ||
               !(round_rect_coverage(frame.edge_outer, x, y) - round_rect_coverage(frame.edge_inner, x, y) > 0);
    }

    // Row y's hole as wide as covered_whole allows, found by halving from
    // the middle column: the shape is convex, so from either end of the row
    // the pixels covered whole follow the others. Kept as the cross gives
    // it unless that lies within.
    std::pair<std::int64_t, std::int64_t> widest_hole(std::int64_t y) const {
        const auto cross = hole.cross_in_row(y);
        const std::int64_t middle = std::int64_t(std::floor(frame.clip.x + frame.clip.w / 2));
        if (middle < x_from || middle >= x_to || !covered_whole(middle, y)) return cross;
        std::int64_t lo = x_from, hi = middle;  // the first covered in [lo, hi]
        while (lo < hi) {
            const std::int64_t m = lo + (hi - lo) / 2;
            if (covered_whole(m, y))
                hi = m;
            else
                lo = m + 1;
        }
        const std::int64_t x0 = lo;
        lo = middle + 1, hi = x_to;  // the first not covered in [lo, hi]
        while (lo < hi) {
            const std::int64_t m = lo + (hi - lo) / 2;
            if (covered_whole(m, y))
                lo = m + 1;
            else
                hi = m;
        }
        const std::int64_t x1 = lo;
        if (cross.first < cross.second && (x0 > cross.first || x1 < cross.second)) return cross;
        return {x0, x1};
    }

    // A pixel on the picture's border, where its shape, shadow and edge meet.
    void border_pixel(std::int64_t x, std::int64_t y, std::uint8_t* px) const {
        static constexpr std::uint8_t black[4] = {0, 0, 0, 255};
        const RoundRect& clip = frame.clip;
        // Clearing and drawing the picture each cover a pixel by the
        // clip's coverage times the picture rectangle's own.
        const double shape = round_rect_coverage(clip, x, y);
        if (shape <= 0) return;
        const double cover =
            shape * span_coverage(x, clip.x, clip.x + clip.w) * span_coverage(y, clip.y, clip.y + clip.h);
        std::uint8_t p[4];
        picture_pixel(x, y, p);
        if (shadow) blend_pixel(px, black, shape);  // the shadow's own shape, filled
        clear_pixel(px, cover);
        blend_pixel(px, p, cover);
        if (edge) {
            const double band =
                round_rect_coverage(frame.edge_outer, x, y) - round_rect_coverage(frame.edge_inner, x, y);
            if (band > 0) blend_pixel(px, light.data(), band);
        }
    }

    void gradient_span(std::int64_t y, std::int64_t from, std::int64_t to, std::uint8_t* row) const {
        const std::size_t n = plan.stops.size();
        if (n == 0) return;
        for (std::int64_t x = from; x < to; ++x) {
            double t = gsquared > 0 ? ((x + 0.5 - gx0) * glx + (y + 0.5 - gy0) * gly) / gsquared : 0;
            t = std::clamp(t, 0.0, 1.0);
            CanvasColour c = plan.stops[0];
            if (n > 1) {
                const double at = t * double(n - 1);
                const std::size_t k = std::min(n - 2, std::size_t(at));
                const double f = at - double(k);
                const CanvasColour& a = plan.stops[k];
                const CanvasColour& b = plan.stops[k + 1];
                auto mix = [f](std::uint8_t p, std::uint8_t q) {
                    return std::uint8_t(js_round(p + (q - p) * f));
                };
                c = {mix(a.r, b.r), mix(a.g, b.g), mix(a.b, b.b), 255};
            }
            std::uint8_t* px = row + std::size_t(x) * 4;
            px[0] = c.r, px[1] = c.g, px[2] = c.b, px[3] = 255;
        }
    }

    // The fill over the columns [from, to) of row y, which lie outside the hole.
    void fill_span(std::int64_t y, std::int64_t from, std::int64_t to, std::uint8_t* row) const {
        switch (plan.fill) {
            case BackgroundFill::None:
                return;
            case BackgroundFill::Solid:
                for (std::int64_t x = from; x < to; ++x) blend_pixel(row + x * 4, solid.data(), 1.0);
                return;
            case BackgroundFill::Gradient:
                gradient_span(y, from, to, row);
                return;
            case BackgroundFill::Mesh:
                for (std::int64_t x = from; x < to; ++x) blend_pixel(row + x * 4, solid.data(), 1.0);
                // Each blob goes over the whole canvas in turn, as the page fills them.
                for (const Blob& blob : blobs)
                    for (std::int64_t x = from; x < to; ++x) {
                        const double t = std::hypot(x + 0.5 - blob.cx, y + 0.5 - blob.cy) / blob.radius;
                        if (t < 1) blend_pixel(row + std::size_t(x) * 4, blob.colour.data(), 1 - t);
                    }
                return;
            case BackgroundFill::Glass:
                fill_draw->row(y, row, from, to);
                for (std::int64_t x = from; x < to; ++x) blend_pixel(row + x * 4, tint.data(), 1.0);
                return;
            case BackgroundFill::Picture:
                if (fill_draw) fill_draw->row(y, row, from, to);
                return;
        }
    }
};

BackgroundRows::BackgroundRows(Picture source, const BackgroundPlan& plan, const Picture* fill_picture)
    : m(std::make_unique<State>()) {
    m->owned = source.layout == PixelLayout::Rgb8 ? std::move(source) : premultiplied_canvas(std::move(source));
    m->picture = &m->owned;
    prepare(plan, fill_picture);
}

BackgroundRows::BackgroundRows(const Picture* rgb8, const BackgroundPlan& plan, const Picture* fill_picture)
    : m(std::make_unique<State>()) {
    if (rgb8->layout == PixelLayout::Rgb8) {
        m->picture = rgb8;
    } else {
        m->owned = premultiplied_canvas(*rgb8);
        m->picture = &m->owned;
    }
    prepare(plan, fill_picture);
}

void BackgroundRows::prepare(const BackgroundPlan& plan, const Picture* fill_picture) {
    State& s = *m;
    s.plan = plan;
    s.w = s.picture->width, s.h = s.picture->height;
    const std::uint32_t w = s.w, h = s.h;
    const CanvasSize size = s.size = background_canvas_size(w, h, plan);

    const Frame& f = s.frame = frame_of(w, h, size, plan);
    const RoundRect& clip = f.clip;
    s.x_from = std::int64_t(std::max(0.0, std::floor(clip.x)));
    s.x_to = std::int64_t(std::min(double(size.width), std::ceil(clip.x + clip.w)));
    // Rows well inside the picture away from its corners are covered whole there.
    const double inside_top = clip.y + std::max(clip.radius, f.edge_width) + 1;
    const double inside_bottom = clip.y + clip.h - std::max(clip.radius, f.edge_width) - 1;
    const double margin = f.edge_width + 1;
    // Between the corners the picture's own edge is the limit, less the
    // light edge's width: there every pixel is the picture's.
    const double reach = std::max(clip.radius, f.edge_width);
    Hole& hole = s.hole;
    hole.rows = {std::max(s.x_from, std::int64_t(std::ceil(clip.x + margin))),
                 std::max<std::int64_t>(0, std::int64_t(std::ceil(inside_top))),
                 std::min(s.x_to, std::int64_t(std::floor(clip.x + clip.w - margin))),
                 std::min<std::int64_t>(size.height, std::int64_t(std::floor(inside_bottom)))};
    hole.columns = {std::max(s.x_from, std::int64_t(std::ceil(clip.x + reach + margin))),
                    std::max<std::int64_t>(0, std::int64_t(std::ceil(clip.y + margin))),
                    std::min(s.x_to, std::int64_t(std::floor(clip.x + clip.w - reach - margin))),
                    std::min<std::int64_t>(size.height, std::int64_t(std::floor(clip.y + clip.h - margin)))};
    for (IntRect* r : {&hole.rows, &hole.columns})
        if (r->x0 >= r->x1 || r->y0 >= r->y1) *r = {};

    s.edge = plan.edge && plan.fill != BackgroundFill::None;
    s.whole_offset = clip.x == std::floor(clip.x) && clip.y == std::floor(clip.y);
    // The rows through the round corners: between them the cross is exact.
    hole.spans.resize(size.height);
    for (std::int64_t y = 0; y < std::int64_t(size.height); ++y) {
        const bool corner_row =
            (y < hole.rows.y0 || y >= hole.rows.y1) && double(y) + 1 > clip.y && double(y) < clip.y + clip.h;
        hole.spans[std::size_t(y)] = corner_row ? s.widest_hole(y) : hole.cross_in_row(y);
    }
    if (f.shadow_alpha > 0) {
        RoundRect cast = clip;
        cast.y += f.shadow_offset;
        s.shadow.emplace(cast, f.shadow_blur, size.width, size.height);
    }
    s.light = premultiply({255, 255, 255, std::uint8_t(js_round(0.35 * 255))});

    const double W = size.width, H = size.height;
    switch (plan.fill) {
        case BackgroundFill::None:
            break;
        case BackgroundFill::Solid:
            s.solid = premultiply(plan.colour);
            break;
        case BackgroundFill::Gradient: {
            const double theta = (plan.angle - 90) * M_PI / 180;
            const double length = std::abs(W * std::cos(theta)) + std::abs(H * std::sin(theta));
            const double dx = std::cos(theta) * length / 2, dy = std::sin(theta) * length / 2;
            s.gx0 = W / 2 - dx, s.gy0 = H / 2 - dy, s.glx = 2 * dx, s.gly = 2 * dy;
            s.gsquared = s.glx * s.glx + s.gly * s.gly;
            break;
        }
        case BackgroundFill::Mesh:
            s.solid = premultiply(plan.colour);
            for (const MeshBlob& blob : plan.blobs) {
                const double radius = blob.r * std::max(W, H);
                if (!(radius > 0)) continue;
                s.blobs.push_back({blob.fx * W, blob.fy * H, radius,
                                   premultiply({blob.colour.r, blob.colour.g, blob.colour.b, 255})});
            }
            break;
        case BackgroundFill::Glass: {
            s.fill_source = glass_layer(*s.picture, plan, size.width, size.height);
            const Picture& small = s.fill_source;
            s.fill_draw.emplace(small, CanvasRect{0, 0, double(small.width), double(small.height)},
                                CanvasRect{0, 0, W, H}, CanvasSampling::Bilinear, size.width, size.height);
            s.tint = premultiply(plan.tint);
            break;
        }
        case BackgroundFill::Picture:
            if (!fill_picture || fill_picture->width == 0 || fill_picture->height == 0) break;
            // An opaque one, as the installed ones are, is drawn where it lies.
            if (fill_picture->layout != PixelLayout::Rgb8) s.fill_source = premultiplied_canvas(*fill_picture);
            const Picture& fill = fill_picture->layout == PixelLayout::Rgb8 ? *fill_picture : s.fill_source;
            s.fill_draw.emplace(fill, CanvasRect{0, 0, double(fill.width), double(fill.height)},
                                cover_rect(fill.width, fill.height, W, H, 1.0), CanvasSampling::Bilinear, size.width,
                                size.height);
            break;
    }
}

BackgroundRows::~BackgroundRows() = default;

CanvasSize BackgroundRows::size() const { return m->size; }

std::uint32_t BackgroundRows::picture_rows_for(std::uint32_t y) const {
    // Row y samples the picture's row y - top and, between two rows, the one below.
    const double below = std::floor(double(y) + 1 - m->frame.clip.y) + 1;
    return std::uint32_t(std::clamp(below, 0.0, double(m->h)));
}

void BackgroundRows::row(std::uint32_t y, std::uint8_t* row) const {
    const State& s = *m;
    const std::uint32_t width = s.size.width;
    // Cleared only outside the hole: the picture's row fills the hole whole.
    for_row_spans(y, width, s.hole, [&](std::int64_t from, std::int64_t to) {
        std::memset(row + from * 4, 0, std::size_t(to - from) * 4);
        s.fill_span(y, from, to, row);
    });
    if (s.shadow) {
        thread_local std::vector<float> mask;
        mask.resize(width);
        const unsigned alpha = s.frame.shadow_alpha;
        for_row_spans(y, width, s.hole, [&](std::int64_t from, std::int64_t to) {
            s.shadow->row(y, mask.data(), std::uint32_t(from), std::uint32_t(to));
            shade_pixels(row + from * 4, mask.data() + from, std::size_t(to - from), alpha);
        });
    }
    const auto [hole_x0, hole_x1] = s.hole.in_row(y);
    const RoundRect& clip = s.frame.clip;
    if (double(y) + 1 <= clip.y || double(y) >= clip.y + clip.h) {
        // A row above or below the picture: its border covers nothing there.
    } else if (hole_x0 >= hole_x1) {
        for (std::int64_t x = s.x_from; x < s.x_to; ++x) s.border_pixel(x, y, row + x * 4);
    } else {
        for (std::int64_t x = s.x_from; x < hole_x0; ++x) s.border_pixel(x, y, row + x * 4);
        s.picture_span(y, hole_x0, hole_x1, row);
        for (std::int64_t x = hole_x1; x < s.x_to; ++x) s.border_pixel(x, y, row + x * 4);
    }
    // An Rgb8 picture's pixels in the hole are opaque: nothing to divide there.
    if (s.picture->layout != PixelLayout::Rgb8) return unpremultiply_pixels(row, width);
    for_row_spans(y, width, s.hole, [&](std::int64_t from, std::int64_t to) {
        unpremultiply_pixels(row + from * 4, std::size_t(to - from));
    });
}

Picture compose_background(Picture source, const BackgroundPlan& plan, const Picture* fill_picture) {
    const BackgroundRows rows(std::move(source), plan, fill_picture);
    const CanvasSize size = rows.size();
    Picture canvas = make_picture_unfilled(size.width, size.height, PixelLayout::Rgba8);
    for_canvas_rows(size.height, 0, [&](std::uint32_t y) { rows.row(y, canvas.row(y)); });
    return canvas;
}

}  // namespace corvalind
