/*
 * Pins down the resize code from its admission checks to its encoded bytes. Small tables fix which
 * sizes and memory needs are accepted and which encoding an extension selects. Generated gradient
 * pictures then go through resize_and_encode_picture and are either loaded back to compare size
 * and layout, or compared byte for byte with a plain resample followed by the matching encoder.
 */
#include <gtest/gtest.h>

#include "convert/image_encoders.hpp"
#include "convert/image_load.hpp"
#include "convert/picture_fixtures.hpp"
#include "convert/resample.hpp"
#include "imagefx/resize.hpp"

namespace corvalind {
namespace {

using testing::gradient_picture;

TEST(Resize, SizesAndBudget) {
    // A side may run from 1 to 20000; 20001 and a zero on either side are refused.
    const struct {
        std::uint32_t w, h;
        bool allowed;
    } sizes[] = {{1, 1, true}, {20000, 1, true}, {1, 20000, true}, {20001, 1, false}, {1, 0, false}, {0, 5, false}};
    for (const auto& s : sizes) EXPECT_EQ(resize_size_allowed(s.w, s.h), s.allowed) << s.w << "x" << s.h;

    // The budget is pixels times bytes per pixel: 400 million pixels at 4 bytes pass, while 6
    // bytes (2.4 GB) and 8 bytes do not. Lossy WebP also stops at 16383 per side, so 16384x100 is
    // refused although it needs about 6.5 MB; the last row shows PNG has no such limit.
    const struct {
        PixelLayout layout;
        std::uint32_t w, h;
        ResizeEncoding encoding;
        bool fits;
    } budgets[] = {
        {PixelLayout::Rgba16, 20000, 20000, ResizeEncoding::Png, false},  // 3.2 GB
        {PixelLayout::Rgba8, 20000, 20000, ResizeEncoding::Png, true},  // 1.6 GB
        {PixelLayout::Rgb16, 20000, 20000, ResizeEncoding::Jpeg92, false},
        {PixelLayout::Grey8, 20000, 20000, ResizeEncoding::Jpeg92, true},
        {PixelLayout::Rgba8, 16384, 100, ResizeEncoding::WebPLossy90, false},
        {PixelLayout::Rgba8, 16383, 16383, ResizeEncoding::WebPLossy90, true},
        {PixelLayout::Rgba8, 20000, 100, ResizeEncoding::Png, true},
    };
    for (const auto& b : budgets)
        EXPECT_EQ(resize_fits_budget(b.layout, b.w, b.h, b.encoding), b.fits)
            << layout_info(b.layout).name << " " << b.w << "x" << b.h;
}

TEST(Resize, EncodingByExtension) {
    const std::pair<const char*, ResizeEncoding> cases[] = {
        {"jpg", ResizeEncoding::Jpeg92}, {"jpeg", ResizeEncoding::Jpeg92}, {"webp", ResizeEncoding::WebPLossy90},
        {"png", ResizeEncoding::Png},    {"ico", ResizeEncoding::Png},     {"jfif", ResizeEncoding::Png},
        {"", ResizeEncoding::Png},       {"heic", ResizeEncoding::Png},
    };
    for (const auto& [ext, encoding] : cases) EXPECT_EQ(resize_encoding_for_extension(ext), encoding) << ext;
}

TEST(Resize, ExactSizeInTheSourceLayout) {
    for (const PixelLayout layout : {PixelLayout::Rgba16, PixelLayout::GreyAlpha8, PixelLayout::Rgb8}) {
        // One side shrinks while the other grows. PNG is lossless, so the layout can be compared
        // after loading.
        auto encoded = resize_and_encode_picture(gradient_picture(40, 30, layout), 17, 90, ResizeEncoding::Png);
        ASSERT_TRUE(encoded) << encoded.error();
        EXPECT_EQ(encoded->extension, "png");
        auto back = load_image_from_bytes(encoded->bytes, "x.png");
        ASSERT_TRUE(back);
        EXPECT_EQ(back->width, 17u);
        EXPECT_EQ(back->height, 90u);
        EXPECT_EQ(back->layout, layout);
    }
    auto webp =
        resize_and_encode_picture(gradient_picture(40, 30, PixelLayout::Rgba8), 20, 10, ResizeEncoding::WebPLossy90);
    ASSERT_TRUE(webp);
    EXPECT_EQ(webp->extension, "webp");
    const std::string bytes(webp->bytes.begin(), webp->bytes.end());
    // Lossy WebP keeps transparency in a chunk of its own. The space in "VP8 " matters: a lossless
    // picture would carry "VP8L".
    EXPECT_NE(bytes.find("ALPH"), std::string::npos);
    EXPECT_NE(bytes.find("VP8 "), std::string::npos);
    auto jpeg =
        resize_and_encode_picture(gradient_picture(40, 30, PixelLayout::Rgba16), 20, 10, ResizeEncoding::Jpeg92);
    ASSERT_TRUE(jpeg) << jpeg.error();
    EXPECT_EQ(jpeg->extension, "jpg");
}

TEST(Resize, LossyFromStripsIsTheWholeResizeEncoded) {
    // Odd sizes, a height that no strip divides, enlarging and reducing, 16-bit, grey and alpha sources.
    struct Case {
        std::uint32_t from_w, from_h, to_w, to_h;
        PixelLayout layout;
    };
    const Case cases[] = {{1, 1, 1, 1, PixelLayout::Rgb8},          {40, 30, 17, 3, PixelLayout::Rgba16},
                          {9, 20, 300, 301, PixelLayout::Grey8},    {600, 700, 599, 650, PixelLayout::Rgb8},
                          {30, 700, 301, 1001, PixelLayout::Rgba8}, {50, 40, 33, 21, PixelLayout::GreyAlpha8}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.to_w) + "x" + std::to_string(c.to_h));
        const Picture src = gradient_picture(c.from_w, c.from_h, c.layout);
        // This is the reference, resized in one piece. The qualities 92 and 90 below must match
        // those in the encoding names, or the bytes differ even when the pixels agree.
        const Picture whole = resample(src, c.to_w, c.to_h, ResampleFilter::Lanczos3);
        auto jpeg = resize_and_encode_picture(src, c.to_w, c.to_h, ResizeEncoding::Jpeg92);
        ASSERT_TRUE(jpeg) << jpeg.error();
        EXPECT_EQ(jpeg->bytes, encode_jpeg_bytes(whole, 92).value());
        auto webp = resize_and_encode_picture(src, c.to_w, c.to_h, ResizeEncoding::WebPLossy90);
        ASSERT_TRUE(webp) << webp.error();
        EXPECT_EQ(webp->bytes, encode_webp_lossy_bytes(whole, 90).value());
    }
}

}  // namespace
}  // namespace corvalind
