/*
 * Resizes pictures with a separable filter whose weights are worked out once per axis.
 * StripResampler builds the tables in its constructor; source_rows tells which source rows a strip
 * needs, and rows computes the strip from them. The sample type and channel count are turned into
 * template arguments on the way down, so the inner loops are compiled for each combination.
 * Workers then share out the output rows, each with its own intermediate row. resample is the same
 * path with the whole picture as a single strip.
 */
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

// The kernel is centred on 0, and support is the half-width outside which it is zero, in source
// pixels before any widening for a reduction.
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
    // The limit at 0, where the division below would be 0 / 0.
    if (x == 0.0f) return 1.0f;
    const float a = x * std::numbers::pi_v<float>;
    return std::sin(a) / a;
}
float lanczos3_kernel(float x) { return std::fabs(x) < 3.0f ? sinc(x) * sinc(x / 3.0f) : 0.0f; }

FilterSpec spec_of(ResampleFilter filter) {
    switch (filter) {
        case ResampleFilter::Box:
            return {0.5f, box_kernel};
        case ResampleFilter::Triangle:
            return {1.0f, triangle_kernel};
        case ResampleFilter::Lanczos3:
            return {3.0f, lanczos3_kernel};
    }
    return {3.0f, lanczos3_kernel};
}

// For each output index: the first source index and `taps` normalised weights.
struct AxisWeights {
    // Index of the leftmost source row or column that contributes.
    std::vector<std::uint32_t> first;
    // How many of the `taps` slots are in use; the rest stay 0.
    std::vector<std::uint32_t> count;
    std::vector<float> weights;  // `taps` per output index
    std::uint32_t taps = 0;
};

// Builds the table for one axis. Halving 8 pixels to 4 with Box gives ratio 2 and support 1;
// output 0 is centred at 1.0, takes source pixels 0 and 1, and weighs them 0.5 each.
AxisWeights weights_for(std::uint32_t from, std::uint32_t to, FilterSpec spec) {
    AxisWeights a;
    const float ratio = float(from) / float(to);
    // When reducing, the kernel is widened by the ratio so that it covers the source pixels that
    // are merged. When enlarging, it keeps its own width.
    const float scale = std::max(ratio, 1.0f);
    const float support = spec.support * scale;
    // The 2 extra slots leave room for rounding both ends of the span outwards.
    a.taps = std::uint32_t(std::ceil(support * 2.0f)) + 2;
    a.first.resize(to);
    a.count.resize(to);
    a.weights.assign(std::size_t(to) * a.taps, 0.0f);
    for (std::uint32_t o = 0; o < to; ++o) {
        // Positions are measured from pixel edges, so pixel i has its middle at i + 0.5. The 0.5
        // is taken off again where the kernel is evaluated.
        const float centre = (float(o) + 0.5f) * ratio;
        const auto left = std::clamp<std::int64_t>(std::int64_t(std::floor(centre - support)), 0, from - 1);
        // At least one source pixel is kept, and the span is cut at the picture's edge.
        const auto right = std::clamp<std::int64_t>(std::int64_t(std::ceil(centre + support)), left + 1, from);
        const std::uint32_t n = std::min<std::uint32_t>(std::uint32_t(right - left), a.taps);
        float* w = &a.weights[std::size_t(o) * a.taps];
        float sum = 0.0f;
        for (std::uint32_t i = 0; i < n; ++i) {
            w[i] = spec.kernel((float(left + i) - (centre - 0.5f)) / scale);
            sum += w[i];
        }
        // Dividing by the sum keeps flat areas at their level, also at the edges where part of the
        // kernel is cut off. For example, Triangle from 2 to 4 pixels gives output 1 the weights
        // 0.75 and 0.25.
        if (sum != 0.0f)
            for (std::uint32_t i = 0; i < n; ++i) w[i] /= sum;
        a.first[o] = std::uint32_t(left);
        a.count[o] = n;
    }
    return a;
}

// Reads sample i, counted in samples and not bytes. The may_alias types let the byte buffer be
// read as wider samples without breaking the aliasing rules.
template <SampleType T>
inline float load(const std::uint8_t* row, std::size_t i) {
    if constexpr (T == SampleType::U8)
        return float(row[i]);
    else if constexpr (T == SampleType::U16)
        return float(reinterpret_cast<const u16_alias*>(row)[i]);
    else
        return reinterpret_cast<const f32_alias*>(row)[i];
}

// Lanczos3 has negative lobes, so sums can leave the sample range: integers are clamped before
// rounding, as converting an out-of-range float is undefined. Floats are stored unclamped.
template <SampleType T>
inline void store(std::uint8_t* row, std::size_t i, float v) {
    if constexpr (T == SampleType::U8)
        row[i] = std::uint8_t(std::clamp(v, 0.0f, 255.0f) + 0.5f);
    else if constexpr (T == SampleType::U16)
        reinterpret_cast<u16_alias*>(row)[i] = std::uint16_t(std::clamp(v, 0.0f, 65535.0f) + 0.5f);
    else
        reinterpret_cast<f32_alias*>(row)[i] = v;
}

template <SampleType T, int CH>
struct RowResampler {
    const Picture& src;  // source rows from `src_top` on
    std::uint32_t src_top;
    std::uint8_t* dst;  // output rows from `dst_top` on, back to back
    std::uint32_t dst_top;
    std::uint32_t dst_width;
    const AxisWeights* vertical;  // null: the height stays
    const AxisWeights* horizontal;  // null: the width stays

    // Computes output row y: the vertical pass gathers weighted source rows into column, then the
    // horizontal pass filters that one row. column must hold source width * CH floats; its old
    // contents do not matter.
    void run(std::uint32_t y, std::vector<float>& column) const {
        const std::size_t n = std::size_t(src.width) * CH;
        float* acc = column.data();
        if (vertical) {
            std::fill(acc, acc + n, 0.0f);
            const float* w = &vertical->weights[std::size_t(y) * vertical->taps];
            for (std::uint32_t k = 0; k < vertical->count[y]; ++k) {
                // first counts from the top of the full source, while src may be a window that
                // begins at src_top.
                const std::uint8_t* row = src.row(vertical->first[y] + k - src_top);
                const float wk = w[k];
                for (std::size_t i = 0; i < n; ++i) acc[i] += wk * load<T>(row, i);
            }
        } else {
            const std::uint8_t* row = src.row(y - src_top);
            for (std::size_t i = 0; i < n; ++i) acc[i] = load<T>(row, i);
        }
        std::uint8_t* out = dst + std::size_t(y - dst_top) * dst_width * CH * sizeof_sample();
        // With the width unchanged, the gathered row is already the result and needs only
        // rounding.
        if (!horizontal) {
            for (std::size_t i = 0; i < n; ++i) store<T>(out, i, acc[i]);
            return;
        }
        for (std::uint32_t x = 0; x < dst_width; ++x) {
            const float* w = &horizontal->weights[std::size_t(x) * horizontal->taps];
            const float* in = acc + std::size_t(horizontal->first[x]) * CH;
            float sum[CH] = {};
            for (std::uint32_t k = 0; k < horizontal->count[x]; ++k, in += CH)
                for (int c = 0; c < CH; ++c) sum[c] += w[k] * in[c];
            for (int c = 0; c < CH; ++c) store<T>(out, std::size_t(x) * CH + c, sum[c]);
        }
    }

    static constexpr std::size_t sizeof_sample() { return T == SampleType::U8 ? 1 : T == SampleType::U16 ? 2 : 4; }
};

// The arguments of one rows() call, carried through the template dispatch. It owns nothing: the
// picture, buffer and tables must outlive the work.
struct RowJob {
    const Picture& src;
    std::uint32_t src_top;
    std::uint8_t* dst;
    std::uint32_t dst_top;
    std::uint32_t dst_rows;
    std::uint32_t dst_width;
    const AxisWeights* vertical;
    const AxisWeights* horizontal;
    unsigned threads;
};

template <SampleType T, int CH>
void resample_rows(const RowJob& job) {
    const RowResampler<T, CH> rows{job.src,       job.src_top,  job.dst,       job.dst_top,
                                   job.dst_width, job.vertical, job.horizontal};
    constexpr std::uint32_t k_strip = 16;
    const std::uint32_t strips = (job.dst_rows + k_strip - 1) / k_strip;
    const std::uint32_t end = job.dst_top + job.dst_rows;
    // Workers claim strips of 16 rows from this counter, so a slow one does not hold up the rest.
    // 40 rows make 3 strips, the last of 8. No output row belongs to two strips, so the writes
    // need no lock.
    std::atomic<std::uint32_t> next{0};
    auto worker = [&] {
        std::vector<float> column(std::size_t(job.src.width) * CH);
        for (std::uint32_t s; (s = next.fetch_add(1)) < strips;)
            for (std::uint32_t y = job.dst_top + s * k_strip; y < std::min(end, job.dst_top + (s + 1) * k_strip); ++y)
                rows.run(y, column);
    };
    // The workers use this function's locals by reference, so they must finish before it returns.
    // With no rows, one worker still starts and finds no strip.
    run_on_workers(std::max(1u, std::min(job.threads, strips)), [&](std::size_t) { worker(); });
}

template <SampleType T>
void resample_by_channels(const RowJob& job) {
    switch (layout_info(job.src.layout).channels) {
        case 1:
            resample_rows<T, 1>(job);
            break;
        case 2:
            resample_rows<T, 2>(job);
            break;
        case 3:
            resample_rows<T, 3>(job);
            break;
        default:
            resample_rows<T, 4>(job);
            break;
    }
}

}  // namespace

// An axis whose size does not change keeps an empty table, which must not be indexed.
struct StripResampler::Axes {
    AxisWeights vertical;
    AxisWeights horizontal;
};

StripResampler::StripResampler(std::uint32_t from_width, std::uint32_t from_height, std::uint32_t width,
                               std::uint32_t height, ResampleFilter filter)
    : m_from_width(from_width),
      m_from_height(from_height),
      m_width(std::max(width, 1u)),
      m_height(std::max(height, 1u)),
      m_axes(std::make_unique<Axes>()) {
    const FilterSpec spec = spec_of(filter);
    if (m_height != m_from_height) m_axes->vertical = weights_for(m_from_height, m_height, spec);
    if (m_width != m_from_width) m_axes->horizontal = weights_for(m_from_width, m_width, spec);
}

// Defined here because destroying m_axes needs the full Axes type, which the header only declares.
StripResampler::~StripResampler() = default;

// Takes the union of the spans of the requested rows, which must lie below m_height. For Box from
// 8 to 4 rows, output rows 0 and 1 need source rows 0 to 3, answered as {0, 4}.
std::pair<std::uint32_t, std::uint32_t> StripResampler::source_rows(std::uint32_t y, std::uint32_t count) const {
    if (count == 0) return {0, 0};
    if (m_height == m_from_height) return {y, y + count};
    const AxisWeights& v = m_axes->vertical;
    std::uint32_t first = v.first[y], end = first + 1;
    for (std::uint32_t o = y; o < y + count; ++o) {
        first = std::min(first, v.first[o]);
        end = std::max(end, v.first[o] + std::max(v.count[o], 1u));
    }
    return {first, end};
}

void StripResampler::rows(const Picture& source, std::uint32_t source_top, std::uint32_t y, std::uint32_t count,
                          std::uint8_t* into, unsigned threads) const {
    if (threads == 0) threads = usable_cores();
    // Null tells the row code to skip that pass; it mirrors the constructor's choice of which
    // tables to build.
    const AxisWeights* v = m_height != m_from_height ? &m_axes->vertical : nullptr;
    const AxisWeights* h = m_width != m_from_width ? &m_axes->horizontal : nullptr;
    const RowJob job{source, source_top, into, y, count, m_width, v, h, threads};
    switch (layout_info(source.layout).sample) {
        case SampleType::U8:
            resample_by_channels<SampleType::U8>(job);
            break;
        case SampleType::U16:
            resample_by_channels<SampleType::U16>(job);
            break;
        case SampleType::F32:
            resample_by_channels<SampleType::F32>(job);
            break;
    }
}

Picture resample(const Picture& picture, std::uint32_t width, std::uint32_t height, ResampleFilter filter,
                 unsigned threads) {
    width = std::max(width, 1u);
    height = std::max(height, 1u);
    if (width == picture.width && height == picture.height) return picture;
    const StripResampler resampler(picture.width, picture.height, width, height, filter);
    // Every output sample is written.
    Picture out = make_picture_unfilled(width, height, picture.layout);
    resampler.rows(picture, 0, 0, height, out.samples.data(), threads);
    return out;
}

}  // namespace corvalind
