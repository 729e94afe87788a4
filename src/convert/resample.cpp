#include "convert/resample.hpp"

#include "base/worker_fanout.hpp"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <numbers>
#include <thread>

namespace corvalind {

namespace {

using u16_alias = std::uint16_t __attribute__((may_alias));
using f32_alias = float __attribute__((may_alias));

struct FilterSpec {
    float support;
    float (*kernel)(float);
};

float box_kernel(float x) { return std::fabs(x) <= 0.5f ? 1.0f : 0.0f; }
float triangle_kernel(float x) {
    x = std::fabs(x);
    return x < 1.0f ? 1.0f - x : 0.0f;
}
float sinc(float x) {
    if (x == 0.0f) return 1.0f;
    const float a = x * std::numbers::pi_v<float>;
    return std::sin(a) / a;
}
float lanczos3_kernel(float x) { return std::fabs(x) < 3.0f ? sinc(x) * sinc(x / 3.0f) : 0.0f; }

FilterSpec spec_of(ResampleFilter filter) {
    switch (filter) {
        case ResampleFilter::Box: return {0.5f, box_kernel};
        case ResampleFilter::Triangle: return {1.0f, triangle_kernel};
        case ResampleFilter::Lanczos3: return {3.0f, lanczos3_kernel};
    }
    return {3.0f, lanczos3_kernel};
}

// For each output index: the first source index and `taps` normalised weights.
struct AxisWeights {
    std::vector<std::uint32_t> first;
    std::vector<std::uint32_t> count;
    std::vector<float> weights;  // `taps` per output index
    std::uint32_t taps = 0;
};

AxisWeights weights_for(std::uint32_t from, std::uint32_t to, FilterSpec spec) {
    AxisWeights a;
    const float ratio = float(from) / float(to);
    const float scale = std::max(ratio, 1.0f);
    const float support = spec.support * scale;
    a.taps = std::uint32_t(std::ceil(support * 2.0f)) + 2;
    a.first.resize(to);
    a.count.resize(to);
    a.weights.assign(std::size_t(to) * a.taps, 0.0f);
    for (std::uint32_t o = 0; o < to; ++o) {
        const float centre = (float(o) + 0.5f) * ratio;
        const auto left = std::clamp<std::int64_t>(std::int64_t(std::floor(centre - support)), 0, from - 1);
        const auto right = std::clamp<std::int64_t>(std::int64_t(std::ceil(centre + support)), left + 1, from);
        const std::uint32_t n = std::min<std::uint32_t>(std::uint32_t(right - left), a.taps);
        float* w = &a.weights[std::size_t(o) * a.taps];
        float sum = 0.0f;
        for (std::uint32_t i = 0; i < n; ++i) {
            w[i] = spec.kernel((float(left + i) - (centre - 0.5f)) / scale);
            sum += w[i];
        }
        if (sum != 0.0f)
            for (std::uint32_t i = 0; i < n; ++i) w[i] /= sum;
        a.first[o] = std::uint32_t(left);
        a.count[o] = n;
    }
    return a;
}

template <SampleType T>
inline float load(const std::uint8_t* row, std::size_t i) {
    if constexpr (T == SampleType::U8) return float(row[i]);
    else if constexpr (T == SampleType::U16) return float(reinterpret_cast<const u16_alias*>(row)[i]);
    else return reinterpret_cast<const f32_alias*>(row)[i];
}

template <SampleType T>
inline void store(std::uint8_t* row, std::size_t i, float v) {
    if constexpr (T == SampleType::U8) row[i] = std::uint8_t(std::clamp(v, 0.0f, 255.0f) + 0.5f);
    else if constexpr (T == SampleType::U16)
        reinterpret_cast<u16_alias*>(row)[i] = std::uint16_t(std::clamp(v, 0.0f, 65535.0f) + 0.5f);
    else reinterpret_cast<f32_alias*>(row)[i] = v;
}

template <SampleType T, int CH>
struct RowResampler {
    const Picture& src;
    Picture& dst;
    const AxisWeights* vertical;    // null: the height stays
    const AxisWeights* horizontal;  // null: the width stays

    void run(std::uint32_t y, std::vector<float>& column) const {
        const std::size_t n = std::size_t(src.width) * CH;
        float* acc = column.data();
        if (vertical) {
            std::fill(acc, acc + n, 0.0f);
            const float* w = &vertical->weights[std::size_t(y) * vertical->taps];
            for (std::uint32_t k = 0; k < vertical->count[y]; ++k) {
                const std::uint8_t* row = src.row(vertical->first[y] + k);
                const float wk = w[k];
                for (std::size_t i = 0; i < n; ++i) acc[i] += wk * load<T>(row, i);
            }
        } else {
            const std::uint8_t* row = src.row(y);
            for (std::size_t i = 0; i < n; ++i) acc[i] = load<T>(row, i);
        }
        std::uint8_t* out = dst.row(y);
        if (!horizontal) {
            for (std::size_t i = 0; i < n; ++i) store<T>(out, i, acc[i]);
            return;
        }
        for (std::uint32_t x = 0; x < dst.width; ++x) {
            const float* w = &horizontal->weights[std::size_t(x) * horizontal->taps];
            const float* in = acc + std::size_t(horizontal->first[x]) * CH;
            float sum[CH] = {};
            for (std::uint32_t k = 0; k < horizontal->count[x]; ++k, in += CH)
                for (int c = 0; c < CH; ++c) sum[c] += w[k] * in[c];
            for (int c = 0; c < CH; ++c) store<T>(out, std::size_t(x) * CH + c, sum[c]);
        }
    }
};

template <SampleType T, int CH>
void resample_rows(const Picture& src, Picture& dst, const AxisWeights* vertical, const AxisWeights* horizontal,
                   unsigned threads) {
    const RowResampler<T, CH> rows{src, dst, vertical, horizontal};
    constexpr std::uint32_t k_strip = 16;
    const std::uint32_t strips = (dst.height + k_strip - 1) / k_strip;
    std::atomic<std::uint32_t> next{0};
    auto worker = [&] {
        std::vector<float> column(std::size_t(src.width) * CH);
        for (std::uint32_t s; (s = next.fetch_add(1)) < strips;)
            for (std::uint32_t y = s * k_strip; y < std::min(dst.height, (s + 1) * k_strip); ++y) rows.run(y, column);
    };
    run_on_workers(std::max(1u, std::min(threads, strips)), [&](std::size_t) { worker(); });
}

template <SampleType T>
void resample_by_channels(const Picture& src, Picture& dst, const AxisWeights* v, const AxisWeights* h, unsigned t) {
    switch (layout_info(src.layout).channels) {
        case 1: resample_rows<T, 1>(src, dst, v, h, t); break;
        case 2: resample_rows<T, 2>(src, dst, v, h, t); break;
        case 3: resample_rows<T, 3>(src, dst, v, h, t); break;
        default: resample_rows<T, 4>(src, dst, v, h, t); break;
    }
}

}  // namespace

Picture resample(const Picture& picture, std::uint32_t width, std::uint32_t height, ResampleFilter filter,
                 unsigned threads) {
    width = std::max(width, 1u);
    height = std::max(height, 1u);
    if (width == picture.width && height == picture.height) return picture;
    if (threads == 0) threads = std::max(1u, std::thread::hardware_concurrency());
    const FilterSpec spec = spec_of(filter);
    AxisWeights vertical, horizontal;
    if (height != picture.height) vertical = weights_for(picture.height, height, spec);
    if (width != picture.width) horizontal = weights_for(picture.width, width, spec);
    const AxisWeights* v = height != picture.height ? &vertical : nullptr;
    const AxisWeights* h = width != picture.width ? &horizontal : nullptr;

    Picture out = make_picture(width, height, picture.layout);
    switch (layout_info(picture.layout).sample) {
        case SampleType::U8: resample_by_channels<SampleType::U8>(picture, out, v, h, threads); break;
        case SampleType::U16: resample_by_channels<SampleType::U16>(picture, out, v, h, threads); break;
        case SampleType::F32: resample_by_channels<SampleType::F32>(picture, out, v, h, threads); break;
    }
    return out;
}

}  // namespace corvalind
