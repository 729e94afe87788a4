/*
 * Makes, converts and copies pictures, and allocates large sample buffers on huge pages. Every
 * layout is described by one table, from which sample sizes and channel counts are derived.
 * Conversions go pixel by pixel through RGBA, in integers when both sides are 8-bit and in floats
 * otherwise; flattening and the 8-bit colour form build on them.
 */
#include "convert/picture.hpp"

#include <sys/mman.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>
#include <new>

#include "base/batch_heap.hpp"

namespace corvalind {

namespace {

// Indexed by the value of PixelLayout, and layout_of turns an index back into one, so the rows
// must stay in the order of the enumeration.
constexpr std::array<PixelLayoutInfo, 10> k_layouts{{
    {"Grey8", 1, SampleType::U8, false},
    {"GreyAlpha8", 2, SampleType::U8, true},
    {"Rgb8", 3, SampleType::U8, false},
    {"Rgba8", 4, SampleType::U8, true},
    {"Grey16", 1, SampleType::U16, false},
    {"GreyAlpha16", 2, SampleType::U16, true},
    {"Rgb16", 3, SampleType::U16, false},
    {"Rgba16", 4, SampleType::U16, true},
    {"RgbF32", 3, SampleType::F32, false},
    {"RgbaF32", 4, SampleType::F32, true},
}};

// Integer samples are scaled to 0 to 1 and floats pass as they are, even outside that range. The
// memcpy reads a wider sample from a byte pointer without needing alignment.
float read_normalised(const std::uint8_t* p, SampleType type) {
    switch (type) {
        case SampleType::U8:
            return float(*p) / 255.0f;
        case SampleType::U16: {
            std::uint16_t v;
            std::memcpy(&v, p, 2);
            return float(v) / 65535.0f;
        }
        case SampleType::F32: {
            float v;
            std::memcpy(&v, p, 4);
            return v;
        }
    }
    return 0.0f;
}

void write_normalised(std::uint8_t* p, SampleType type, float v) {
    switch (type) {
        case SampleType::U8:
            *p = std::uint8_t(std::clamp(v, 0.0f, 1.0f) * 255.0f + 0.5f);
            return;
        case SampleType::U16: {
            auto s = std::uint16_t(std::clamp(v, 0.0f, 1.0f) * 65535.0f + 0.5f);
            std::memcpy(p, &s, 2);
            return;
        }
        case SampleType::F32:
            std::memcpy(p, &v, 4);
            return;
    }
}

// Expands 1 to 4 channels to RGBA; the alpha default is `opaque`.
template <class T>
std::array<T, 4> to_rgba(const T* in, int channels, T opaque) {
    // Grey is repeated into R, G and B. Only as many values as `channels` are read, so `in` may be
    // shorter than four.
    switch (channels) {
        case 1:
            return {in[0], in[0], in[0], opaque};
        case 2:
            return {in[0], in[0], in[0], in[1]};
        case 3:
            return {in[0], in[1], in[2], opaque};
        default:
            return {in[0], in[1], in[2], in[3]};
    }
}

// Takes the channels the target has: grey is computed by `luma`, and alpha is dropped without
// blending when there is no place for it.
template <class T, class Luma>
void from_rgba(const std::array<T, 4>& px, int channels, T* out, Luma luma) {
    switch (channels) {
        case 1:
            out[0] = luma(px);
            return;
        case 2:
            out[0] = luma(px);
            out[1] = px[3];
            return;
        case 3:
            out[0] = px[0];
            out[1] = px[1];
            out[2] = px[2];
            return;
        default:
            out[0] = px[0];
            out[1] = px[1];
            out[2] = px[2];
            out[3] = px[3];
            return;
    }
}

void convert_8bit(const Picture& in, Picture& out) {
    const int ci = layout_info(in.layout).channels, co = layout_info(out.layout).channels;
    const std::size_t n = std::size_t(in.width) * in.height;
    const std::uint8_t* s = in.samples.data();
    std::uint8_t* d = out.samples.data();
    auto luma = [](const std::array<std::uint8_t, 4>& p) {
        // The weights add up to 1000 and 500 rounds to nearest, so grey stays exact: 1000v + 500
        // over 1000 is v. Pure red gives (76245 + 500) / 1000 = 76.
        return std::uint8_t((299u * p[0] + 587u * p[1] + 114u * p[2] + 500u) / 1000u);
    };
    // This pair of layouts and the next give what the general loop below would, without choosing
    // by channel count at each pixel.
    if (ci == 3 && co == 4) {
        for (std::size_t i = 0; i < n; ++i, s += 3, d += 4) {
            d[0] = s[0];
            d[1] = s[1];
            d[2] = s[2];
            d[3] = 255;
        }
        return;
    }
    if (ci == 4 && co == 3) {
        for (std::size_t i = 0; i < n; ++i, s += 4, d += 3) {
            d[0] = s[0];
            d[1] = s[1];
            d[2] = s[2];
        }
        return;
    }
    for (std::size_t i = 0; i < n; ++i, s += ci, d += co) from_rgba(to_rgba<std::uint8_t>(s, ci, 255), co, d, luma);
}

// Any pair of layouts by way of floats from 0 to 1. An 8-bit 128 becomes 128 / 255 and then 32896
// in 16 bits; a missing alpha becomes 1, fully opaque.
void convert_generic(const Picture& in, Picture& out) {
    const auto& li = layout_info(in.layout);
    const auto& lo = layout_info(out.layout);
    const std::size_t si = bytes_per_sample(in.layout), so = bytes_per_sample(out.layout);
    const std::size_t n = std::size_t(in.width) * in.height;
    const std::uint8_t* s = in.samples.data();
    std::uint8_t* d = out.samples.data();
    auto luma = [](const std::array<float, 4>& p) {
        return 0.299f * p[0] + 0.587f * p[1] + 0.114f * p[2];
    };
    for (std::size_t i = 0; i < n; ++i) {
        float src[4];
        // Both loops move their pointer on by one sample at a time, so s and d stand at the next
        // pixel when they end.
        for (int c = 0; c < li.channels; ++c, s += si) src[c] = read_normalised(s, li.sample);
        float dst[4];
        from_rgba(to_rgba<float>(src, li.channels, 1.0f), lo.channels, dst, luma);
        for (int c = 0; c < lo.channels; ++c, d += so) write_normalised(d, lo.sample, dst[c]);
    }
}

constexpr std::size_t k_huge_page = 2u << 20;

}  // namespace

// Never returns null: failure throws. From 4 MiB up (two huge pages) a kept buffer is tried first
// and a new one is aligned to huge pages; smaller ones come from plain malloc.
void* allocate_samples(std::size_t bytes) {
    if (bytes < 2 * k_huge_page) {
        // malloc may answer null for 0 bytes, which would look like a failure, so 1 is asked for.
        if (void* p = std::malloc(bytes ? bytes : 1)) return p;
        throw std::bad_alloc();
    }
    if (void* kept = take_kept_buffer(bytes)) return kept;
    // aligned_alloc wants a multiple of the alignment: 5,000,000 bytes become three pages,
    // 6,291,456.
    const std::size_t rounded = (bytes + k_huge_page - 1) / k_huge_page * k_huge_page;
    void* p = std::aligned_alloc(k_huge_page, rounded);
    if (!p) throw std::bad_alloc();
    ::madvise(p, rounded, MADV_HUGEPAGE);  // a hint: refused, it changes nothing
    return p;
}

// `bytes` must be the size given to allocate_samples, since the same threshold decides whether the
// buffer may be kept for reuse. Buffers of both kinds can go to free.
void free_samples(void* p, std::size_t bytes) {
    if (bytes >= 2 * k_huge_page && keep_freed_buffer(p)) return;
    std::free(p);
}

const PixelLayoutInfo& layout_info(PixelLayout layout) { return k_layouts[std::size_t(layout)]; }

std::size_t bytes_per_sample(PixelLayout layout) {
    switch (layout_info(layout).sample) {
        case SampleType::U8:
            return 1;
        case SampleType::U16:
            return 2;
        case SampleType::F32:
            return 4;
    }
    return 1;
}

std::size_t bytes_per_pixel(PixelLayout layout) { return bytes_per_sample(layout) * layout_info(layout).channels; }

// An exact match in the table wins. Otherwise the answer is a float layout, with alpha for an even
// channel count: one float channel gives RgbF32, two give RgbaF32.
PixelLayout layout_of(std::uint8_t channels, SampleType sample) {
    for (std::size_t i = 0; i < k_layouts.size(); ++i)
        if (k_layouts[i].channels == channels && k_layouts[i].sample == sample) return PixelLayout(i);
    // Float grey has no layout of its own: it widens to RGB.
    return channels % 2 == 0 ? PixelLayout::RgbaF32 : PixelLayout::RgbF32;
}

Picture make_picture(std::uint32_t width, std::uint32_t height, PixelLayout layout) {
    Picture p;
    p.width = width;
    p.height = height;
    p.layout = layout;
    // Widened before multiplying, so that the product is not cut to 32 bits.
    p.samples.assign(std::size_t(width) * height * bytes_per_pixel(layout), 0);
    return p;
}

// For callers that write the samples themselves: unlike make_picture it promises nothing about
// their values, so none may be read before it is written.
Picture make_picture_unfilled(std::uint32_t width, std::uint32_t height, PixelLayout layout) {
    Picture p;
    p.width = width;
    p.height = height;
    p.layout = layout;
    p.samples.resize(std::size_t(width) * height * bytes_per_pixel(layout));
    return p;
}

Picture convert_picture(const Picture& picture, PixelLayout target) {
    // Even with nothing to convert the caller gets a picture of its own.
    if (picture.layout == target) return picture;
    Picture out = make_picture_unfilled(picture.width, picture.height, target);
    if (layout_info(picture.layout).sample == SampleType::U8 && layout_info(target).sample == SampleType::U8)
        convert_8bit(picture, out);
    else
        convert_generic(picture, out);
    return out;
}

// Grey becomes three equal channels, 16-bit and float samples are reduced to 8 bits, and alpha is
// kept when the layout has one.
Picture to_8bit_colour(const Picture& picture) {
    return convert_picture(picture, has_alpha(picture.layout) ? PixelLayout::Rgba8 : PixelLayout::Rgb8);
}

// Blends by alpha over white, after bringing any layout to Rgba8. Without alpha it is a plain
// conversion to Rgb8.
Picture flatten_onto_white(const Picture& picture) {
    if (!has_alpha(picture.layout)) return convert_picture(picture, PixelLayout::Rgb8);
    Picture rgba = convert_picture(picture, PixelLayout::Rgba8);
    Picture out = make_picture_unfilled(picture.width, picture.height, PixelLayout::Rgb8);
    const std::size_t n = std::size_t(picture.width) * picture.height;
    const std::uint8_t* s = rgba.samples.data();
    std::uint8_t* d = out.samples.data();
    for (std::size_t i = 0; i < n; ++i, s += 4, d += 3) {
        const unsigned a = s[3];
        // Black at alpha 128 gives 255 * 127 / 255 = 127, and alpha 0 gives 255 whatever the
        // colour. Opaque pixels skip the division, which would return them unchanged.
        for (int c = 0; c < 3; ++c) d[c] = a == 255 ? s[c] : std::uint8_t((s[c] * a + 255u * (255u - a)) / 255u);
    }
    return out;
}

Picture picture_row(const Picture& picture, std::uint32_t y) { return picture_rows(picture, y, 1); }

// Copies `count` rows from row y into a picture of their own, in the same layout, so that it does
// not depend on the source afterwards. y + count must not go beyond the source's height.
Picture picture_rows(const Picture& picture, std::uint32_t y, std::uint32_t count) {
    Picture rows;
    rows.width = picture.width;
    rows.height = count;
    rows.layout = picture.layout;
    rows.samples.assign(picture.row(y), picture.row(y) + count * picture.row_bytes());
    return rows;
}

}  // namespace corvalind
