#include "imagefx/editor_background.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <regex>

#include <nlohmann/json.hpp>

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

    // The hole's columns [x0, x1) in row y; empty when x0 >= x1.
    std::pair<std::int64_t, std::int64_t> in_row(std::int64_t y) const {
        if (y >= rows.y0 && y < rows.y1) return {rows.x0, rows.x1};
        if (y >= columns.y0 && y < columns.y1) return {columns.x0, columns.x1};
        return {0, 0};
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

// The canvas less the hole, as rectangles: bands of rows, each less its hole's columns.
std::vector<IntRect> outside_of(const Hole& hole, std::uint32_t width, std::uint32_t height) {
    const std::int64_t W = width, H = height;
    std::vector<std::int64_t> cuts{0, H, hole.rows.y0, hole.rows.y1, hole.columns.y0, hole.columns.y1};
    for (auto& c : cuts) c = std::clamp<std::int64_t>(c, 0, H);
    std::sort(cuts.begin(), cuts.end());
    std::vector<IntRect> parts;
    for (std::size_t i = 0; i + 1 < cuts.size(); ++i) {
        const std::int64_t y0 = cuts[i], y1 = cuts[i + 1];
        if (y0 >= y1) continue;
        const auto [x0, x1] = hole.in_row(y0);
        if (x0 >= x1) {
            parts.push_back({0, y0, W, y1});
            continue;
        }
        if (x0 > 0) parts.push_back({0, y0, x0, y1});
        if (x1 < W) parts.push_back({x1, y0, W, y1});
    }
    return parts;
}

// --- fills ---------------------------------------------------------------

void fill_gradient(Picture& canvas, const BackgroundPlan& plan, const Hole& hole) {
    const std::size_t n = plan.stops.size();
    if (n == 0) return;
    const double W = canvas.width, H = canvas.height;
    const double theta = (plan.angle - 90) * M_PI / 180;
    const double length = std::abs(W * std::cos(theta)) + std::abs(H * std::sin(theta));
    const double dx = std::cos(theta) * length / 2, dy = std::sin(theta) * length / 2;
    const double x0 = W / 2 - dx, y0 = H / 2 - dy, lx = 2 * dx, ly = 2 * dy;
    const double squared = lx * lx + ly * ly;
    for_canvas_rows(canvas.height, 0, [&](std::uint32_t y) {
        std::uint8_t* row = canvas.row(y);
        for_row_spans(y, canvas.width, hole, [&](std::int64_t from, std::int64_t to) {
            for (std::int64_t x = from; x < to; ++x) {
                double t = squared > 0 ? ((x + 0.5 - x0) * lx + (y + 0.5 - y0) * ly) / squared : 0;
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
        });
    });
}

void fill_mesh(Picture& canvas, const BackgroundPlan& plan, const Hole& hole) {
    for (const IntRect& part : outside_of(hole, canvas.width, canvas.height)) fill_rect(canvas, part, plan.colour);
    const double W = canvas.width, H = canvas.height;
    // Each blob goes over the whole canvas in turn, as the page fills them.
    for (const MeshBlob& blob : plan.blobs) {
        const double cx = blob.fx * W, cy = blob.fy * H, radius = blob.r * std::max(W, H);
        if (!(radius > 0)) continue;
        const auto colour = premultiply({blob.colour.r, blob.colour.g, blob.colour.b, 255});
        for_canvas_rows(canvas.height, 0, [&](std::uint32_t y) {
            std::uint8_t* row = canvas.row(y);
            for_row_spans(y, canvas.width, hole, [&](std::int64_t from, std::int64_t to) {
                for (std::int64_t x = from; x < to; ++x) {
                    const double t = std::hypot(x + 0.5 - cx, y + 0.5 - cy) / radius;
                    if (t < 1) blend_pixel(row + std::size_t(x) * 4, colour.data(), 1 - t);
                }
            });
        });
    }
}

// A pw × ph picture scaled by `factor` times the cover scale and centred.
CanvasRect cover_rect(double pw, double ph, double W, double H, double factor) {
    const double k = std::max(W / pw, H / ph) * factor;
    return {(W - pw * k) / 2, (H - ph * k) / 2, pw * k, ph * k};
}

// The glass: the picture drawn over the canvas at 1.15 times its cover
// size, blurred as the page's script blurs a canvas, under the tint. The
// enlarged layer is only ever read at the points the reduction samples,
// so it is computed there alone.
void fill_glass(Picture& canvas, const Picture& picture, const BackgroundPlan& plan, const Hole& hole) {
    const double W = canvas.width, H = canvas.height;
    const CanvasRect place = cover_rect(picture.width, picture.height, W, H, 1.15);
    const double sigma = js_round(std::max(W, H) * plan.blur);
    const double d = std::max(1.0, std::floor(sigma / 6));
    const auto rw = std::uint32_t(std::max(1.0, js_round(W / d)));
    const auto rh = std::uint32_t(std::max(1.0, js_round(H / d)));
    auto layer_pixel = [&](std::int64_t lx, std::int64_t ly, std::uint8_t out[4]) {
        lx = std::clamp<std::int64_t>(lx, 0, std::int64_t(canvas.width) - 1);
        ly = std::clamp<std::int64_t>(ly, 0, std::int64_t(canvas.height) - 1);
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
    small = premultiplied_canvas(std::move(small));
    for (const IntRect& part : outside_of(hole, canvas.width, canvas.height)) {
        draw_image(canvas, small, {0, 0, double(rw), double(rh)}, {0, 0, W, H}, CanvasSampling::Bilinear, &part);
        fill_rect(canvas, part, plan.tint);
    }
}

void draw_fill(Picture& canvas, const Picture& picture, const BackgroundPlan& plan, const Picture* fill_picture,
               const Hole& hole) {
    switch (plan.fill) {
        case BackgroundFill::None:
            return;
        case BackgroundFill::Solid:
            for (const IntRect& part : outside_of(hole, canvas.width, canvas.height))
                fill_rect(canvas, part, plan.colour);
            return;
        case BackgroundFill::Gradient:
            fill_gradient(canvas, plan, hole);
            return;
        case BackgroundFill::Mesh:
            fill_mesh(canvas, plan, hole);
            return;
        case BackgroundFill::Glass:
            fill_glass(canvas, picture, plan, hole);
            return;
        case BackgroundFill::Picture: {
            if (!fill_picture || fill_picture->width == 0 || fill_picture->height == 0) return;
            const Picture bg = premultiplied_canvas(*fill_picture);
            const CanvasRect place = cover_rect(bg.width, bg.height, canvas.width, canvas.height, 1.0);
            for (const IntRect& part : outside_of(hole, canvas.width, canvas.height))
                draw_image(canvas, bg, {0, 0, double(bg.width), double(bg.height)}, place, CanvasSampling::Bilinear,
                           &part);
            return;
        }
    }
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

CanvasSize background_canvas_size(std::uint32_t w, std::uint32_t h, const BackgroundPlan& plan) {
    const double pad = std::min(w, h) * plan.padding / 100;
    double W = w + 2 * pad, H = h + 2 * pad;
    static const std::regex ratio("^(\\d+):(\\d+)$");
    std::smatch m;
    if (std::regex_match(plan.ratio, m, ratio)) {
        const double a = std::stod(m[1].str()), b = std::stod(m[2].str());
        if (a > 0 && b > 0) {
            if (W / H < a / b)
                W = H * a / b;
            else
                H = W * b / a;
        }
    }
    return {std::uint32_t(std::max(1.0, js_round(W))), std::uint32_t(std::max(1.0, js_round(H)))};
}

Picture compose_background(Picture source, const BackgroundPlan& plan, const Picture* fill_picture) {
    const std::uint32_t w = source.width, h = source.height;
    const CanvasSize size = background_canvas_size(w, h, plan);
    const Picture picture = premultiplied_canvas(std::move(source));
    // Cleared only outside the hole: the picture's rows fill the hole whole.
    Picture canvas = make_picture_unfilled(size.width, size.height, PixelLayout::Rgba8);

    const Frame f = frame_of(w, h, size, plan);
    const RoundRect& clip = f.clip;
    const auto x_from = std::int64_t(std::max(0.0, std::floor(clip.x)));
    const auto x_to = std::int64_t(std::min(double(size.width), std::ceil(clip.x + clip.w)));
    // Rows well inside the picture away from its corners are covered whole there.
    const double inside_top = clip.y + std::max(clip.radius, f.edge_width) + 1;
    const double inside_bottom = clip.y + clip.h - std::max(clip.radius, f.edge_width) - 1;
    const double margin = f.edge_width + 1;
    // Between the corners the picture's own edge is the limit, less the
    // light edge's width: there every pixel is the picture's.
    const double reach = std::max(clip.radius, f.edge_width);
    Hole hole;
    hole.rows = {std::max(x_from, std::int64_t(std::ceil(clip.x + margin))),
                 std::max<std::int64_t>(0, std::int64_t(std::ceil(inside_top))),
                 std::min(x_to, std::int64_t(std::floor(clip.x + clip.w - margin))),
                 std::min<std::int64_t>(size.height, std::int64_t(std::floor(inside_bottom)))};
    hole.columns = {std::max(x_from, std::int64_t(std::ceil(clip.x + reach + margin))),
                    std::max<std::int64_t>(0, std::int64_t(std::ceil(clip.y + margin))),
                    std::min(x_to, std::int64_t(std::floor(clip.x + clip.w - reach - margin))),
                    std::min<std::int64_t>(size.height, std::int64_t(std::floor(clip.y + clip.h - margin)))};
    for (IntRect* r : {&hole.rows, &hole.columns})
        if (r->x0 >= r->x1 || r->y0 >= r->y1) *r = {};
    for (const IntRect& part : outside_of(hole, size.width, size.height)) clear_rect(canvas, part);
    draw_fill(canvas, picture, plan, fill_picture, hole);

    const bool edge = plan.edge && plan.fill != BackgroundFill::None;
    const bool whole_offset = clip.x == std::floor(clip.x) && clip.y == std::floor(clip.y);
    std::optional<ShadowMask> shadow;
    if (f.shadow_alpha > 0) {
        RoundRect cast = clip;
        cast.y += f.shadow_offset;
        shadow.emplace(cast, f.shadow_blur, size.width, size.height);
    }
    const std::uint8_t shadow_colour[4] = {0, 0, 0, f.shadow_alpha};
    const std::uint8_t black[4] = {0, 0, 0, 255};
    const auto light = premultiply({255, 255, 255, std::uint8_t(js_round(0.35 * 255))});
    auto picture_pixel = [&](std::int64_t x, std::int64_t y, std::uint8_t p[4]) {
        if (whole_offset)
            std::memcpy(
                p, picture.row(std::uint32_t(y - std::int64_t(clip.y))) + std::size_t(x - std::int64_t(clip.x)) * 4, 4);
        else
            sample_bilinear(picture, x + 0.5 - clip.x, y + 0.5 - clip.y, p);
    };
    // A pixel on the picture's border, where its shape, shadow and edge meet.
    auto border_pixel = [&](std::int64_t x, std::int64_t y, std::uint8_t* px) {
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
            const double band = round_rect_coverage(f.edge_outer, x, y) - round_rect_coverage(f.edge_inner, x, y);
            if (band > 0) blend_pixel(px, light.data(), band);
        }
    };

    for_canvas_rows(size.height, 0, [&](std::uint32_t y) {
        std::uint8_t* row = canvas.row(y);
        if (shadow) {
            std::vector<float> mask(size.width);
            shadow->row(y, mask.data());
            for_row_spans(y, size.width, hole, [&](std::int64_t from, std::int64_t to) {
                for (std::int64_t x = from; x < to; ++x)
                    if (mask[std::size_t(x)] > 0) blend_pixel(row + x * 4, shadow_colour, mask[std::size_t(x)]);
            });
        }
        const auto [hole_x0, hole_x1] = hole.in_row(y);
        if (hole_x0 >= hole_x1) {
            for (std::int64_t x = x_from; x < x_to; ++x) border_pixel(x, y, row + x * 4);
            return;
        }
        for (std::int64_t x = x_from; x < hole_x0; ++x) border_pixel(x, y, row + x * 4);
        if (whole_offset) {
            std::memcpy(
                row + hole_x0 * 4,
                picture.row(std::uint32_t(y - std::int64_t(clip.y))) + std::size_t(hole_x0 - std::int64_t(clip.x)) * 4,
                std::size_t(hole_x1 - hole_x0) * 4);
        } else {
            for (std::int64_t x = hole_x0; x < hole_x1; ++x) picture_pixel(x, y, row + x * 4);
        }
        for (std::int64_t x = hole_x1; x < x_to; ++x) border_pixel(x, y, row + x * 4);
    });
    unpremultiply_canvas(canvas);
    return canvas;
}

}  // namespace corvalind
