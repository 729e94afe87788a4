/*
 * Turns a JSON list of marks into pixels. Each object in "items" gets a colour and a stroke width,
 * and its "kind" picks the function that draws it. Pen, arrow and rectangle shapes come down to
 * one-pixel lines whose pixels are bounds-checked in set_pixel, while text goes through the font
 * layout and is blended from glyph coverage. Marks are painted straight into the picture in list
 * order, so later ones cover earlier ones. scale_annotation_params changes only JSON, so it has to
 * run before drawing to have an effect.
 */
#include "imagefx/annotate.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>

#include <nlohmann/json.hpp>

#include "imagefx/colour_text.hpp"

namespace corvalind {

namespace {

using nlohmann::json;

constexpr AnnotationColour k_default_colour{255, 77, 36, 255};
constexpr const char* k_no_font_text = "Couldn't draw the text: no font is installed.";

std::optional<double> number_of(const json& item, const char* key) {
    const auto it = item.find(key);
    if (it == item.end() || !it->is_number()) return std::nullopt;
    return it->get<double>();
}

// Floating-point values rounded half away from zero; integers as they are.
double rounded_number(const json& item, const char* key, double fallback) {
    const auto it = item.find(key);
    if (it == item.end() || !it->is_number()) return fallback;
    return it->is_number_float() ? std::round(it->get<double>()) : it->get<double>();
}

// Float to integer by truncation, saturating at the 32-bit range; NaN is 0.
std::int64_t truncate_saturating(float v) {
    if (std::isnan(v)) return 0;
    if (v >= 2147483647.0f) return 2147483647;
    if (v <= -2147483648.0f) return -2147483648LL;
    return std::int64_t(v);
}

void set_pixel(Picture& rgba, std::int64_t x, std::int64_t y, const AnnotationColour& colour) {
    if (x < 0 || y < 0 || x >= std::int64_t(rgba.width) || y >= std::int64_t(rgba.height)) return;
    std::uint8_t* px = rgba.row(std::uint32_t(y)) + std::size_t(x) * 4;
    std::copy(colour.begin(), colour.end(), px);
}

struct Point {
    float x;
    float y;
};

void stroke_segment(Picture& rgba, Point a, Point b, int n, const AnnotationColour& colour) {
    const float dx = b.x - a.x, dy = b.y - a.y;
    // The floor under the length keeps the division finite when both ends coincide; the normal is
    // then zero and all n lines land on the same spot.
    const float len = std::max(std::sqrt(dx * dx + dy * dy), 0.001f);
    const float nx = -dy / len, ny = dx / len;
    // Offsets are centred on the segment, along its unit normal: n = 3 gives -1, 0, 1 and n = 4
    // gives -1.5, -0.5, 0.5, 1.5.
    const float half = float(n - 1) / 2.0f;
    for (int j = 0; j < n; ++j) {
        const float o = float(j) - half;
        draw_line_segment_rgba(rgba, a.x + o * nx, a.y + o * ny, b.x + o * nx, b.y + o * ny, colour);
    }
}

// Midpoint circle filled with horizontal spans: one octant is walked with x rising, and p tells
// whether the next step must also lower y. Each step is mirrored into four spans. For r = 2 the
// rows cy - 2 to cy + 2 come out 3, 5, 5, 5 and 3 pixels wide. Some rows are painted twice, which
// does not show because the colour is copied, not blended.
void fill_disc(Picture& rgba, std::int64_t cx, std::int64_t cy, std::int64_t r, const AnnotationColour& colour) {
    auto span = [&](std::int64_t x0, std::int64_t x1, std::int64_t y) {
        draw_line_segment_rgba(rgba, float(x0), float(y), float(x1), float(y), colour);
    };
    std::int64_t x = 0, y = r, p = 1 - r;
    while (x <= y) {
        span(cx - x, cx + x, cy + y);
        span(cx - y, cx + y, cy + x);
        span(cx - x, cx + x, cy - y);
        span(cx - y, cx + y, cy - x);
        ++x;
        if (p < 0) {
            p += 2 * x + 1;
        } else {
            --y;
            p += 2 * (x - y) + 1;
        }
    }
}

// Clamped to [0, far] in double precision, then single.
float clamped_coordinate(const json& item, const char* key, double far) {
    return float(std::clamp(number_of(item, key).value_or(0.0), 0.0, far));
}

void draw_pen(Picture& rgba, const json& item, int n, const AnnotationColour& colour) {
    const auto it = item.find("pts");
    if (it == item.end() || !it->is_array()) return;
    const double w = rgba.width, h = rgba.height;
    std::vector<Point> points;
    for (std::size_t i = 0; i + 1 < it->size(); i += 2) {
        const json& px = (*it)[i];
        const json& py = (*it)[i + 1];
        // A pair with a non-number is dropped whole, so its neighbours are joined directly; an odd
        // last value has no partner and is not used.
        if (!px.is_number() || !py.is_number()) continue;
        points.push_back({float(std::clamp(px.get<double>(), 0.0, w)), float(std::clamp(py.get<double>(), 0.0, h))});
    }
    if (points.size() < 2) return;
    for (std::size_t i = 0; i + 1 < points.size(); ++i) stroke_segment(rgba, points[i], points[i + 1], n, colour);
    // Discs at the points close the gaps where segments meet at an angle and round off the ends.
    // The integer radius is 2 for n = 3 and 1 for n = 1.
    const std::int64_t r = std::max((n + 1) / 2, 1);
    for (const Point& p : points)
        fill_disc(rgba, std::int64_t(std::round(p.x)), std::int64_t(std::round(p.y)), r, colour);
}

void draw_arrow(Picture& rgba, const json& item, int n, const AnnotationColour& colour) {
    const double w = rgba.width, h = rgba.height;
    const Point from{clamped_coordinate(item, "x1", w), clamped_coordinate(item, "y1", h)};
    const Point tip{clamped_coordinate(item, "x2", w), clamped_coordinate(item, "y2", h)};
    stroke_segment(rgba, from, tip, n, colour);
    const float theta = std::atan2(tip.y - from.y, tip.x - from.x);
    // The head lines grow with the stroke up to 64 pixels: n = 3 gives 20.5, and the cap holds
    // from n = 16 on. Turning by 2.65 radians, about 152 degrees, makes them run back from the
    // tip, some 28 degrees off the shaft.
    const float length = std::min(3.5f * float(n) + 10.0f, 64.0f);
    for (const float angle : {theta - 2.65f, theta + 2.65f})
        stroke_segment(rgba, tip, {tip.x + length * std::cos(angle), tip.y + length * std::sin(angle)}, n, colour);
}

void outline_rect(Picture& rgba, const json& item, int n, const AnnotationColour& colour) {
    // The clamps below need a picture at least one pixel wide and high, which draw_items checks
    // first: std::clamp is undefined when its upper bound is below the lower.
    const double w_max = double(rgba.width) - 1.0, h_max = double(rgba.height) - 1.0;
    const auto x = std::int64_t(std::clamp(rounded_number(item, "x", 0.0), 0.0, w_max));
    const auto y = std::int64_t(std::clamp(rounded_number(item, "y", 0.0), 0.0, h_max));
    const auto w = std::int64_t(std::clamp(rounded_number(item, "w", 0.0), 0.0, double(rgba.width) - double(x)));
    const auto h = std::int64_t(std::clamp(rounded_number(item, "h", 0.0), 0.0, double(rgba.height) - double(y)));
    if (w == 0 || h == 0) return;
    // The stroke grows inwards, one ring per turn, and stops when nothing is left inside. A 10 by
    // 4 box with n = 3 gets rings of 10 by 4 and 8 by 2; the third would have no height.
    for (std::int64_t i = 0; i < n && w - 2 * i >= 1 && h - 2 * i >= 1; ++i) {
        const float left = float(x + i), top = float(y + i);
        const float right = float(x + w - 1 - i), bottom = float(y + h - 1 - i);
        draw_line_segment_rgba(rgba, left, top, right, top, colour);
        draw_line_segment_rgba(rgba, left, bottom, right, bottom, colour);
        draw_line_segment_rgba(rgba, left, top, left, bottom, colour);
        draw_line_segment_rgba(rgba, right, top, right, bottom, colour);
    }
}

Status render_text_line(Picture& rgba, const json& item, const AnnotationColour& colour, const AnnotationFont* font) {
    const auto text = item.find("text");
    if (text == item.end() || !text->is_string() || text->get_ref<const std::string&>().empty()) return {};
    const auto x = std::int64_t(std::clamp(rounded_number(item, "x", 0.0), 0.0, double(rgba.width) - 1.0));
    const auto y = std::int64_t(std::clamp(rounded_number(item, "y", 0.0), 0.0, double(rgba.height) - 1.0));
    const auto size = float(std::clamp(number_of(item, "size").value_or(24.0), 4.0, 2000.0));
    const AnnotationFont& face = font ? *font : load_annotation_font_once();
    if (!face.face) return error(k_no_font_text);
    const std::int64_t w = rgba.width, h = rgba.height;
    lay_out_text_line(face, text->get_ref<const std::string&>(), size, x, y, w, [&](const GlyphCoverage& glyph) {
        for (std::uint32_t gy = 0; gy < glyph.height; ++gy) {
            const std::int64_t py = glyph.top + gy;
            // Glyphs may overhang the picture, and blend_text_pixel does no bounds check of its
            // own.
            if (py < 0 || py >= h) continue;
            const std::uint8_t* coverage = glyph.coverage + std::ptrdiff_t(gy) * glyph.pitch;
            for (std::uint32_t gx = 0; gx < glyph.width; ++gx) {
                const std::int64_t px = glyph.left + gx;
                if (px < 0 || px >= w) continue;
                blend_text_pixel(rgba.row(std::uint32_t(py)) + std::size_t(px) * 4, colour, coverage[gx]);
            }
        }
    });
    return {};
}

Status draw_items(Picture& rgba, const json& params, const AnnotationFont* font) {
    if (rgba.layout != PixelLayout::Rgba8 || rgba.width == 0 || rgba.height == 0 || !params.is_object()) return {};
    const auto items = params.find("items");
    if (items == params.end() || !items->is_array()) return {};
    for (const json& item : *items) {
        if (!item.is_object()) continue;
        const auto color = item.find("color");
        const AnnotationColour colour = parse_annotation_color(color == item.end() ? json() : *color);
        // Clamping before the cast keeps a huge stroke within int; 2.5 rounds to 3, and zero or a
        // negative value draws with 1.
        const int n = int(std::clamp(rounded_number(item, "stroke", 3.0), 1.0, 200.0));
        const auto kind = item.find("kind");
        if (kind == item.end() || !kind->is_string()) continue;
        const std::string& name = kind->get_ref<const std::string&>();
        if (name == "pen")
            draw_pen(rgba, item, n, colour);
        else if (name == "arrow")
            draw_arrow(rgba, item, n, colour);
        else if (name == "rect")
            outline_rect(rgba, item, n, colour);
        else if (name == "text")
            CV_TRY(render_text_line(rgba, item, colour, font));
    }
    return {};
}

}  // namespace

AnnotationColour parse_annotation_color(const json& value) {
    if (!value.is_string()) return k_default_colour;
    const auto rgb = parse_hex_rgb(value.get_ref<const std::string&>(), HashMark::Optional);
    if (!rgb) return k_default_colour;
    return {(*rgb)[0], (*rgb)[1], (*rgb)[2], 255};
}

// Walks the longer axis one pixel at a time: a steep line has x and y swapped here and swapped
// back when plotting, then the ends are ordered so that x rises. err starts at half of dx and
// loses dy per step; once below zero, y moves on and err regains dx. From (0,0) to (4,2) the rows
// are 0, 0, 1, 1, 2. Equal ends give one pixel.
void draw_line_segment_rgba(Picture& rgba, float x0, float y0, float x1, float y1, const AnnotationColour& colour) {
    const bool steep = std::fabs(y1 - y0) > std::fabs(x1 - x0);
    if (steep) std::swap(x0, y0), std::swap(x1, y1);
    if (x0 > x1) std::swap(x0, x1), std::swap(y0, y1);
    const float dx = x1 - x0, dy = std::fabs(y1 - y0);
    float err = dx / 2.0f;
    std::int64_t y = truncate_saturating(y0);
    const std::int64_t ystep = y0 < y1 ? 1 : -1;
    const std::int64_t end = truncate_saturating(x1);
    for (std::int64_t x = truncate_saturating(x0); x <= end; ++x) {
        if (steep)
            set_pixel(rgba, y, x, colour);
        else
            set_pixel(rgba, x, y, colour);
        err -= dy;
        if (err < 0.0f) {
            y += ystep;
            err += dx;
        }
    }
}

void blend_text_pixel(std::uint8_t* px, const AnnotationColour& colour, std::uint8_t alpha) {
    if (alpha == 0) return;
    if (alpha == 255) {
        std::copy(colour.begin(), colour.end(), px);
        return;
    }
    const float as = float(alpha) / 255.0f, ad = float(px[3]) / 255.0f;
    // The combined alpha comes first because the colours are divided by it. Over a fully
    // transparent pixel ad is 0, so ao equals as and the old colour drops out.
    const float ao = as + ad - as * ad;
    if (ao == 0.0f) return;
    for (int c = 0; c < 3; ++c) {
        const float cs = float(colour[std::size_t(c)]) / 255.0f, cd = float(px[c]) / 255.0f;
        const float v = (cs * as + cd * ad * (1.0f - as)) / ao;
        px[c] = std::uint8_t(std::clamp(std::trunc(255.0f * v), 0.0f, 255.0f));
    }
    px[3] = std::uint8_t(std::clamp(std::trunc(255.0f * ao), 0.0f, 255.0f));
}

Status draw_annotation_items(Picture& rgba, const json& params, const AnnotationFont& font) {
    return draw_items(rgba, params, &font);
}

Status draw_annotation_items(Picture& rgba, const json& params) { return draw_items(rgba, params, nullptr); }

// Works on a copy and leaves params as they were. Scaled integers turn into floating-point values
// and rounding is left to the drawing: stroke 3 at factor 0.5 is stored as 1.5 and drawn as 2. An
// absent key is not added, so the drawing code's own default applies.
json scale_annotation_params(const json& params, double x_factor, double y_factor, double size_factor) {
    if (!params.is_object()) return params;
    json scaled = params;
    const auto items = scaled.find("items");
    if (items == scaled.end() || !items->is_array()) return scaled;
    auto scale = [](json& item, const char* key, double factor) {
        const auto it = item.find(key);
        if (it != item.end() && it->is_number()) *it = it->get<double>() * factor;
    };
    for (json& item : *items) {
        if (!item.is_object()) continue;
        for (const char* key : {"x", "w", "x1", "x2"}) scale(item, key, x_factor);
        for (const char* key : {"y", "h", "y1", "y2"}) scale(item, key, y_factor);
        for (const char* key : {"stroke", "size"}) scale(item, key, size_factor);
        const auto pts = item.find("pts");
        if (pts == item.end() || !pts->is_array()) continue;
        for (std::size_t i = 0; i < pts->size(); ++i) {
            json& v = (*pts)[i];
            // Even places are x and odd ones y; a non-number still takes up its place, so the
            // values after it keep their axis.
            if (v.is_number()) v = v.get<double>() * (i % 2 == 0 ? x_factor : y_factor);
        }
    }
    return scaled;
}

}  // namespace corvalind
