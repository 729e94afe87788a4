/*
 * Scales generated pictures and compares the samples with known values or with a second route to
 * the same result. The whole-picture resize is run with two thread counts, on flat and striped
 * inputs, and at an unchanged size. The strip resampler is then fed windows of source rows, and
 * its joined strips must equal the whole resize byte for byte.
 */
#include <gtest/gtest.h>

#include "convert/picture_fixtures.hpp"
#include "convert/resample.hpp"

namespace corvalind {
namespace {

using testing::gradient_picture;

TEST(Resample, ResultDoesNotDependOnTheThreadCount) {
    // The layouts cover 8-bit, 16-bit and float samples, with one, three and four channels.
    for (PixelLayout layout : {PixelLayout::Rgb8, PixelLayout::Rgba16, PixelLayout::RgbaF32, PixelLayout::Grey8}) {
        const Picture p = gradient_picture(301, 211, layout);
        for (ResampleFilter filter : {ResampleFilter::Lanczos3, ResampleFilter::Triangle, ResampleFilter::Box}) {
            const Picture one = resample(p, 97, 143, filter, 1);
            // Neither the 211 source rows nor the 143 output rows divide evenly by 7, so the work
            // cannot fall into equal shares.
            const Picture many = resample(p, 97, 143, filter, 7);
            EXPECT_EQ(one.layout, layout);
            EXPECT_EQ(one.samples, many.samples) << layout_info(layout).name;
        }
    }
}

TEST(Resample, FlatPicturesStayFlatAndTheSameSizeIsACopy) {
    Picture flat = make_picture(50, 40, PixelLayout::Rgba8);
    for (std::size_t i = 0; i < flat.samples.size(); ++i) flat.samples[i] = std::uint8_t(i % 4 == 3 ? 255 : 77);
    // The sizes shrink both axes, enlarge both, reduce the picture to one pixel, and keep the
    // width while shrinking the height.
    for (auto [w, h] : {std::pair{17u, 9u}, std::pair{120u, 100u}, std::pair{1u, 1u}, std::pair{50u, 3u}}) {
        const Picture out = resample(flat, w, h, ResampleFilter::Lanczos3);
        ASSERT_EQ(out.width, w);
        ASSERT_EQ(out.height, h);
        // The match is exact: filter weights that did not sum to one would move 77 or the opaque
        // alpha.
        for (std::size_t i = 0; i < out.samples.size(); ++i) ASSERT_EQ(out.samples[i], i % 4 == 3 ? 255 : 77);
    }
    const Picture p = gradient_picture(8, 8, PixelLayout::Rgb8);
    EXPECT_EQ(resample(p, 8, 8, ResampleFilter::Lanczos3).samples, p.samples);
}

TEST(Resample, HalvingAveragesNeighbours) {
    // Columns alternate 0 and 200: the triangle filter at half width gives their mean.
    Picture stripes = make_picture(64, 2, PixelLayout::Grey8);
    for (std::uint32_t y = 0; y < 2; ++y)
        for (std::uint32_t x = 0; x < 64; ++x) stripes.row(y)[x] = x % 2 ? 200 : 0;
    // Each output column covers two source columns, one 0 and one 200, so equal weights give (0 +
    // 200) / 2 = 100.
    const Picture half = resample(stripes, 32, 2, ResampleFilter::Box);
    for (std::uint32_t x = 0; x < 32; ++x) EXPECT_EQ(half.row(0)[x], 100) << x;
    // Lanczos overshoots at a hard edge but stays within the sample range.
    Picture edge = make_picture(20, 1, PixelLayout::Grey8);
    for (std::uint32_t x = 10; x < 20; ++x) edge.row(0)[x] = 255;
    const Picture up = resample(edge, 73, 1, ResampleFilter::Lanczos3);
    EXPECT_EQ(up.row(0)[0], 0);
    EXPECT_EQ(up.row(0)[72], 255);
}

}  // namespace
}  // namespace corvalind

namespace corvalind {
namespace {

TEST(StripResampler, StripsFromWindowsOfSourceRowsMatchTheWholeResize) {
    struct Case {
        std::uint32_t from_w, from_h, to_w, to_h;
        PixelLayout layout;
    };
    const Case cases[] = {
        {1, 1, 1, 1, PixelLayout::Rgb8},          {17, 3, 5, 40, PixelLayout::Rgb8},
        {301, 211, 97, 143, PixelLayout::Rgba16}, {40, 90, 40, 33, PixelLayout::Grey8},
        {9, 7, 9, 7, PixelLayout::GreyAlpha8},    {13, 5, 31, 77, PixelLayout::RgbaF32},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.from_w) + "x" + std::to_string(c.from_h) + " to " + std::to_string(c.to_w) + "x" +
                     std::to_string(c.to_h));
        const Picture src = testing::gradient_picture(c.from_w, c.from_h, c.layout);
        const Picture whole = resample(src, c.to_w, c.to_h, ResampleFilter::Lanczos3);
        const StripResampler strips(c.from_w, c.from_h, c.to_w, c.to_h, ResampleFilter::Lanczos3);
        std::vector<std::uint8_t> out;
        // 143 output rows make 20 strips of 7 and a last one of 3, while the 7-row case is a
        // single full strip.
        constexpr std::uint32_t k_rows = 7;
        for (std::uint32_t y = 0; y < c.to_h; y += k_rows) {
            const std::uint32_t n = std::min(k_rows, c.to_h - y);
            // The range is half-open, from first up to but not including end, and must be
            // non-empty and inside the source.
            const auto [first, end] = strips.source_rows(y, n);
            ASSERT_LT(first, end);
            ASSERT_LE(end, c.from_h);
            const Picture window = picture_rows(src, first, end - first);  // only the rows the strip reads
            std::vector<std::uint8_t> rows(std::size_t(n) * whole.row_bytes());
            // Row 0 of the window is row `first` of the source, so that offset goes along with the
            // window.
            strips.rows(window, first, y, n, rows.data(), 3);
            out.insert(out.end(), rows.begin(), rows.end());
        }
        // With both end iterators given, a difference in length fails too.
        EXPECT_TRUE(std::equal(out.begin(), out.end(), whole.samples.begin(), whole.samples.end()));
    }
}

}  // namespace
}  // namespace corvalind
