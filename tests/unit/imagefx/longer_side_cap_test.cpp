/*
 * Exact sizes are pinned for two ways of fitting a picture: a cap on the longer side, which never
 * enlarges, and the thumbnail box, which does. The cap is also run on real pixels, to show that a
 * picture within the limit comes back unchanged.
 */
#include "imagefx/longer_side_cap.hpp"

#include <gtest/gtest.h>

#include "convert/picture.hpp"
#include "imagefx/thumbnail.hpp"

namespace corvalind {
namespace {

struct CapCase {
    std::uint32_t w, h, limit;
    CappedSize expected;
};

TEST(LongerSideCap, SizesFollowTheTruncatedBoxAndTheSmallerRatio) {
    // For 6000 × 4000 at 1600 the box height 1066.67 is cut to 1066, and the smaller ratio 1066 /
    // 4000 gives 1599 × 1066. For 5000 × 1 the box height is cut to 0, and both sides are raised
    // to 1. A limit of 0 means no cap.
    const CapCase cases[] = {
        // the editor's 1600 preview
        {4000, 3000, 1600, {1600, 1200}},
        {1600, 900, 1600, {1600, 900}},
        {6000, 4000, 1600, {1599, 1066}},  // not 1600 × 1067
        {1601, 900, 1600, {1599, 899}},
        {1601, 10, 1600, {1441, 9}},
        {5000, 1, 1600, {1, 1}},
        {900, 1601, 1600, {899, 1599}},
        // other limits
        {1000, 333, 500, {498, 166}},
        {10000, 5000, 8192, {8192, 4096}},
        {4000, 3000, 1920, {1920, 1440}},
        {4000, 3000, 3840, {3840, 2880}},
        {4000, 3000, 4000, {4000, 3000}},
        {4000, 3000, 0, {4000, 3000}},
        {4000, 3000, 9000, {4000, 3000}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.w) + "x" + std::to_string(c.h) + " @ " + std::to_string(c.limit));
        EXPECT_EQ(longer_side_cap_size(c.w, c.h, c.limit), c.expected);
    }
}

TEST(LongerSideCap, ResamplesOnlyWhenTheSizeChanges) {
    Picture p = make_picture(1000, 333, PixelLayout::Rgba16);
    p.samples[0] = 7;
    const Picture capped = cap_longer_side(p, 500);
    EXPECT_EQ(capped.width, 498u);
    EXPECT_EQ(capped.height, 166u);
    EXPECT_EQ(capped.layout, PixelLayout::Rgba16);
    // The limit equals the width, so the samples must come back untouched.
    const Picture same = cap_longer_side(p, 1000);
    EXPECT_EQ(same.width, 1000u);
    EXPECT_EQ(same.samples, p.samples);
}

TEST(Thumbnail, FitsTheBoxEnlargingSmallPictures) {
    const struct {
        std::uint32_t w, h;
        ThumbnailSize expected;
    } cases[] = {
        {4000, 1000, {160, 40}}, {40, 30, {160, 120}}, {1, 1000, {1, 160}}, {160, 160, {160, 160}}, {7, 3, {160, 69}},
    };
    // The box is 160 × 160: 7 × 3 gives a height of 68.57, rounded to 69, and a side never drops
    // below 1.
    for (const auto& c : cases) EXPECT_EQ(thumbnail_size(c.w, c.h), c.expected) << c.w << "x" << c.h;
}

}  // namespace
}  // namespace corvalind
