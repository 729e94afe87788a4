#include "imagefx/editor_redact.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>

#include <nlohmann/json.hpp>

#include "imagefx/editor_canvas.hpp"

namespace corvalind {

namespace {

using nlohmann::json;

// The page's sliders: block size 4 to 64, blur strength 4 to 60 working pixels.
constexpr double k_block_range[2] = {4, 64};
constexpr double k_strength_range[2] = {4, 60};

inline double js_round(double v) { return std::floor(v + 0.5); }

std::optional<double> finite_number(const json& object, const char* key) {
    const auto it = object.find(key);
    if (it == object.end() || !it->is_number()) return std::nullopt;
    const double v = it->get<double>();
    return std::isfinite(v) ? std::optional<double>(v) : std::nullopt;
}

std::string text_member(const json& object, const char* key) {
    const auto it = object.find(key);
    return it != object.end() && it->is_string() ? it->get<std::string>() : std::string();
}

// The area's rectangle on the picture, rounded as the page rounds it.
IntRect scaled_rect(const RedactArea& a, double s) {
    const std::int64_t x = std::int64_t(js_round(a.x * s)), y = std::int64_t(js_round(a.y * s));
    const std::int64_t w = std::max<std::int64_t>(1, std::int64_t(js_round(a.w * s)));
    const std::int64_t h = std::max<std::int64_t>(1, std::int64_t(js_round(a.h * s)));
    return {x, y, x + w, y + h};
}

// [x0, x1) × [y0, y1) cut to a w × h picture.
IntRect cut_to(const IntRect& r, std::uint32_t w, std::uint32_t h) {
    return {std::clamp<std::int64_t>(r.x0, 0, w), std::clamp<std::int64_t>(r.y0, 0, h),
            std::clamp<std::int64_t>(r.x1, 0, w), std::clamp<std::int64_t>(r.y1, 0, h)};
}

// What an area reads of a w × h picture: its rectangle for a box, one
// pixel more each way for the pixelation's bilinear taps, the blur's reach
// for a blur; cut to the picture.
IntRect area_read(const RedactArea& area, const IntRect& rect, double s, std::uint32_t w, std::uint32_t h) {
    if (area.style == RedactStyle::Box) return cut_to(rect, w, h);
    if (area.style == RedactStyle::Pixel) return cut_to({rect.x0 - 1, rect.y0 - 1, rect.x1 + 1, rect.y1 + 1}, w, h);
    const double margin = area.amount * s * 2;
    return {std::int64_t(std::max(0.0, std::floor(rect.x0 - margin))),
            std::int64_t(std::max(0.0, std::floor(rect.y0 - margin))),
            std::int64_t(std::min(double(w), std::ceil(rect.x1 + margin))),
            std::int64_t(std::min(double(h), std::ceil(rect.y1 + margin)))};
}

// The picture's pixels in `r` (inside it) as a premultiplied canvas.
Picture premultiplied_region(const Picture& picture, const IntRect& r) {
    const std::size_t bpp = bytes_per_pixel(picture.layout);
    Picture region = make_picture_unfilled(std::uint32_t(r.x1 - r.x0), std::uint32_t(r.y1 - r.y0), picture.layout);
    for (std::uint32_t y = 0; y < region.height; ++y)
        std::memcpy(region.row(y), picture.row(std::uint32_t(r.y0) + y) + std::size_t(r.x0) * bpp, region.row_bytes());
    return premultiplied_canvas(std::move(region));
}

// What an area shows over its rectangle cut to the picture, straight
// Rgba8: a colour, or a canvas of the cut's size as the page's canvas holds
// it once the area is drawn over its cleared rectangle. Made from the
// picture before any area is drawn, as the page reads its source picture.
struct Patch {
    IntRect cut;
    bool box = false;
    CanvasColour colour;
    Picture pixels;
};

Patch make_patch(const Picture& rgba, const RedactArea& area, double s) {
    Patch p;
    const IntRect rect = scaled_rect(area, s);
    p.cut = cut_to(rect, rgba.width, rgba.height);
    if (p.cut.x0 >= p.cut.x1 || p.cut.y0 >= p.cut.y1) return p;
    if (area.style == RedactStyle::Box) {
        p.box = true;
        p.colour = {area.r, area.g, area.b, 255};
        return p;
    }
    p.pixels = make_picture(std::uint32_t(p.cut.x1 - p.cut.x0), std::uint32_t(p.cut.y1 - p.cut.y0), PixelLayout::Rgba8);
    const double W = double(rect.x1 - rect.x0), H = double(rect.y1 - rect.y0);
    if (area.style == RedactStyle::Pixel) {
        const double P = std::max(2.0, area.amount * s);
        const auto a = std::uint32_t(std::max(1.0, js_round(W / P)));
        const auto b = std::uint32_t(std::max(1.0, js_round(H / P)));
        const IntRect read = area_read(area, rect, s, rgba.width, rgba.height);
        const Picture source = premultiplied_region(rgba, read);
        Picture cells = make_picture(a, b, PixelLayout::Rgba8);
        draw_image(cells, source, {double(rect.x0 - read.x0), double(rect.y0 - read.y0), W, H},
                   {0, 0, double(a), double(b)}, CanvasSampling::Bilinear, nullptr, 1);
        draw_image(p.pixels, cells, {0, 0, double(a), double(b)},
                   {double(rect.x0 - p.cut.x0), double(rect.y0 - p.cut.y0), W, H}, CanvasSampling::Nearest);
    } else {
        const double radius = area.amount * s;
        const IntRect read = area_read(area, rect, s, rgba.width, rgba.height);
        Picture region = premultiplied_region(rgba, read);
        script_blur_canvas(region, radius);
        draw_image(
            p.pixels, region, {0, 0, double(region.width), double(region.height)},
            {double(read.x0 - p.cut.x0), double(read.y0 - p.cut.y0), double(region.width), double(region.height)},
            CanvasSampling::Nearest);
    }
    unpremultiply_canvas(p.pixels);
    return p;
}

// Into Rgba8 or Rgb8; over an opaque picture every patch is opaque, so the
// Rgb8 picture only leaves out the alpha bytes.
void draw_patch(Picture& picture, const Patch& p) {
    const std::size_t bpp = bytes_per_pixel(picture.layout);
    if (p.box) {
        for (std::int64_t y = p.cut.y0; y < p.cut.y1; ++y) {
            std::uint8_t* px = picture.row(std::uint32_t(y)) + p.cut.x0 * std::int64_t(bpp);
            for (std::int64_t x = p.cut.x0; x < p.cut.x1; ++x, px += bpp) {
                px[0] = p.colour.r, px[1] = p.colour.g, px[2] = p.colour.b;
                if (bpp == 4) px[3] = 255;
            }
        }
        return;
    }
    for (std::uint32_t y = 0; y < p.pixels.height; ++y) {
        std::uint8_t* into = picture.row(std::uint32_t(p.cut.y0) + y) + p.cut.x0 * std::int64_t(bpp);
        const std::uint8_t* from = p.pixels.row(y);
        if (bpp == 4) {
            std::memcpy(into, from, p.pixels.row_bytes());
            continue;
        }
        for (std::uint32_t x = 0; x < p.pixels.width; ++x, into += 3, from += 4) std::memcpy(into, from, 3);
    }
}

}  // namespace

RedactPlan read_redact_plan(const json& params) {
    RedactPlan plan;
    if (!params.is_object()) return plan;
    plan.width = finite_number(params, "width").value_or(0);
    const auto list = params.find("areas");
    if (!(plan.width > 0) || list == params.end() || !list->is_array()) return plan;
    for (const json& item : *list) {
        if (!item.is_object()) continue;
        RedactArea area;
        const auto x = finite_number(item, "x"), y = finite_number(item, "y");
        const auto w = finite_number(item, "w"), h = finite_number(item, "h");
        if (!x || !y || !w || !h || !(*w > 0) || !(*h > 0)) continue;
        area.x = *x, area.y = *y, area.w = *w, area.h = *h;
        const std::string style = text_member(item, "style");
        area.style = style == "pixel" ? RedactStyle::Pixel : style == "blur" ? RedactStyle::Blur : RedactStyle::Box;
        const CanvasColour colour = parse_hex_colour(text_member(item, "color"), CanvasColour{0, 0, 0, 255});
        area.r = colour.r, area.g = colour.g, area.b = colour.b;
        const double* range = area.style == RedactStyle::Pixel ? k_block_range : k_strength_range;
        area.amount = std::clamp(finite_number(item, "amt").value_or(range[0]), range[0], range[1]);
        plan.areas.push_back(area);
    }
    return plan;
}

void draw_redact_areas(Picture& rgba, const RedactPlan& plan) {
    if (rgba.layout != PixelLayout::Rgba8 && rgba.layout != PixelLayout::Rgb8) return;
    if (plan.areas.empty() || !(plan.width > 0) || rgba.width == 0 || rgba.height == 0) return;
    // Only the areas are touched: every other pixel keeps its exact value,
    // where the page's premultiplied canvas rounds translucent ones.
    const double s = rgba.width / plan.width;
    std::vector<Patch> patches;
    patches.reserve(plan.areas.size());
    for (const RedactArea& area : plan.areas) patches.push_back(make_patch(rgba, area, s));
    for (const Patch& patch : patches) draw_patch(rgba, patch);
}

RedactRows redact_rows(const RedactPlan& plan, std::uint32_t width, std::uint32_t height) {
    RedactRows rows{height, 0};
    if (plan.areas.empty() || !(plan.width > 0) || width == 0 || height == 0) return rows;
    const double s = width / plan.width;
    for (const RedactArea& area : plan.areas) {
        const IntRect rect = scaled_rect(area, s);
        const IntRect cut = cut_to(rect, width, height), read = area_read(area, rect, s, width, height);
        if (cut.x0 >= cut.x1 || cut.y0 >= cut.y1) continue;
        rows.first = std::min(rows.first, std::uint32_t(std::min(cut.y0, read.y0)));
        rows.end = std::max(rows.end, std::uint32_t(std::max(cut.y1, read.y1)));
    }
    return rows;
}

}  // namespace corvalind
