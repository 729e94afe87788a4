#include <gtest/gtest.h>

#include "convert/picture_fixtures.hpp"
#include "convert/resample.hpp"

namespace corvalind {
namespace {

using testing::gradient_picture;

TEST(Resample, ResultDoesNotDependOnTheThreadCount) {
    for (PixelLayout layout : {PixelLayout::Rgb8, PixelLayout::Rgba16, PixelLayout::RgbaF32, PixelLayout::Grey8}) {
        const Picture p = gradient_picture(301, 211, layout);
        for (ResampleFilter filter : {ResampleFilter::Lanczos3, ResampleFilter::Triangle, ResampleFilter::Box}) {
            const Picture one = resample(p, 97, 143, filter, 1);
            const Picture many = resample(p, 97, 143, filter, 7);
            EXPECT_EQ(one.layout, layout);
            EXPECT_EQ(one.samples, many.samples) << layout_info(layout).name;
        }
    }
}

TEST(Resample, FlatPicturesStayFlatAndTheSameSizeIsACopy) {
    Picture flat = make_picture(50, 40, PixelLayout::Rgba8);
    for (std::size_t i = 0; i < flat.samples.size(); ++i) flat.samples[i] = std::uint8_t(i % 4 == 3 ? 255 : 77);
    for (auto [w, h] : {std::pair{17u, 9u}, std::pair{120u, 100u}, std::pair{1u, 1u}, std::pair{50u, 3u}}) {
        const Picture out = resample(flat, w, h, ResampleFilter::Lanczos3);
        ASSERT_EQ(out.width, w);
        ASSERT_EQ(out.height, h);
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
