/*
 * Follows a crop from the rectangle to the written file. crop_picture() cuts the pixels,
 * apply_rounded_corners_alpha() fades the corners, crop_format_for_extension() maps an extension
 * to a format, and encode_cropped_picture() produces bytes with the extension they should be saved
 * under. Results are compared with hand-worked alpha values, decoded again by the project's loader
 * and, for the writers, also described by ImageMagick's identify command.
 */
#include <gtest/gtest.h>

#include <sstream>

#include "convert/image_load.hpp"
#include "convert/picture_fixtures.hpp"
#include "imagefx/crop.hpp"
#include "support/temp_dir.hpp"

namespace corvalind {
namespace {

using testing::gradient_picture;

// Every byte is 255, so any change to colour or alpha shows up as a lower value.
Picture opaque_rgba(std::uint32_t w, std::uint32_t h) {
    Picture p = make_picture(w, h, PixelLayout::Rgba8);
    std::fill(p.samples.begin(), p.samples.end(), std::uint8_t(255));
    return p;
}

// Valid only for Rgba8, where a pixel is four bytes with alpha last; other layouts must go through
// convert_picture() first.
std::uint8_t alpha_at(const Picture& p, std::uint32_t x, std::uint32_t y) { return p.row(y)[std::size_t(x) * 4 + 3]; }

TEST(Crop, RectangleIsCutAtTheEdgesAndRefusedOutside) {
    const Picture source = gradient_picture(1000, 800, PixelLayout::Rgb16);
    struct Case {
        CropRect rect;
        std::uint32_t w, h;  // 0 × 0: refused
    } cases[] = {
        {{900, 0, 500, 800}, 100, 800}, {{0, 790, 1000, 100}, 1000, 10}, {{999, 799, 1, 1}, 1, 1},
        {{1000, 0, 10, 10}, 0, 0},      {{0, 800, 10, 10}, 0, 0},        {{0, 0, 0, 10}, 0, 0},
        {{0, 0, 10, 0}, 0, 0},
    };
    for (const auto& c : cases) {
        const auto cropped = crop_picture(source, c.rect);
        if (c.w == 0) {
            EXPECT_FALSE(cropped) << c.rect.x << "," << c.rect.y;
            // Refused rows must stop here, as the offsets below subtract 1 from the expected sides
            // and would wrap at 0.
            continue;
        }
        ASSERT_TRUE(cropped);
        EXPECT_EQ(cropped->width, c.w);
        EXPECT_EQ(cropped->height, c.h);
        EXPECT_EQ(cropped->layout, PixelLayout::Rgb16);
        // Pixel (i, j) is the source's (x + i, y + j): compare the last pixel.
        const std::size_t bpp = bytes_per_pixel(source.layout);
        EXPECT_EQ(0, std::memcmp(cropped->row(c.h - 1) + (c.w - 1) * bpp,
                                 source.row(c.rect.y + c.h - 1) + (c.rect.x + c.w - 1) * bpp, bpp));
    }
    EXPECT_FALSE(crop_picture(Picture{}, {0, 0, 1, 1}));
}

TEST(RoundedCorners, RadiusOneFadesOnlyTheFourCornerPixels) {
    Picture p = opaque_rgba(7, 5);
    apply_rounded_corners_alpha(p, 1);
    for (std::uint32_t y = 0; y < 5; ++y)
        for (std::uint32_t x = 0; x < 7; ++x) {
            const bool corner = (x == 0 || x == 6) && (y == 0 || y == 4);
            // The corner pixel's centre is 0.7071 from the circle's centre at (1, 1). Coverage of
            // r + 0.5 − distance is 0.7929, and 255 × 0.7929 = 202.2 is cut to 202.
            EXPECT_EQ(alpha_at(p, x, y), corner ? 202 : 255) << x << "," << y;
            EXPECT_EQ(p.row(y)[x * 4], 255);  // colour untouched
        }
}

TEST(RoundedCorners, RadiusIsLimitedToHalfTheShorterSide) {
    Picture big = opaque_rgba(300, 200);
    Picture exact = opaque_rgba(300, 200);
    // The shorter side is 200, so 10000 is brought down to 100 and both calls must give identical
    // bytes.
    apply_rounded_corners_alpha(big, 10000);
    apply_rounded_corners_alpha(exact, 100);
    EXPECT_EQ(big.samples, exact.samples);
    // r = 100: the short sides become half circles, which only touch the
    // middle of each side; a pixel whose centre is on the circle keeps about half.
    EXPECT_EQ(alpha_at(big, 0, 0), 0);
    EXPECT_EQ(alpha_at(big, 0, 100), 254);  // centre 99.5 px from the circle's: c = 0.9987
    EXPECT_EQ(alpha_at(big, 150, 0), 255);
    EXPECT_EQ(alpha_at(big, 299, 199), 0);
    // Column 100 is where the left corner's square ends, so the tolerance of 1 accepts either full
    // alpha or the 254 seen at the middle of the left side.
    EXPECT_NEAR(alpha_at(big, 100, 0), 255, 1);

    // A 1-pixel-wide picture has r = 0: nothing changes.
    Picture thin = opaque_rgba(1, 50);
    apply_rounded_corners_alpha(thin, 20);
    EXPECT_EQ(thin.samples, opaque_rgba(1, 50).samples);

    // Existing transparency is scaled, not replaced.
    Picture half = opaque_rgba(4, 4);
    for (std::size_t i = 3; i < half.samples.size(); i += 4) half.samples[i] = 100;
    apply_rounded_corners_alpha(half, 1);
    EXPECT_EQ(alpha_at(half, 0, 0), 79);  // trunc(100 × 0.7929)
}

// Matching is case-sensitive, so "JPG" is unknown and callers must pass lower case. Unknown and
// Unwritable differ in effect: the writer tests below expect PNG for svg and heic, but an error
// for qoi.
TEST(CropFormat, ExtensionTable) {
    const std::pair<const char*, CropFormat> cases[] = {
        {"png", CropFormat::Png},        {"apng", CropFormat::Png},    {"jpg", CropFormat::Jpeg},
        {"jpeg", CropFormat::Jpeg},      {"jfif", CropFormat::Jpeg},   {"gif", CropFormat::Gif},
        {"webp", CropFormat::WebP},      {"tif", CropFormat::Tiff},    {"tiff", CropFormat::Tiff},
        {"bmp", CropFormat::Bmp},        {"ico", CropFormat::Ico},     {"avif", CropFormat::Avif},
        {"qoi", CropFormat::Unwritable}, {"svg", CropFormat::Unknown}, {"heic", CropFormat::Unknown},
        {"heif", CropFormat::Unknown},   {"", CropFormat::Unknown},    {"JPG", CropFormat::Unknown},
    };
    for (const auto& [ext, format] : cases) EXPECT_EQ(crop_format_for_extension(ext), format) << ext;
}

// Each writer, with and without round corners, read back by our loader and
// checked by ImageMagick for an alpha channel.
TEST(CropWriters, FormatsKeepTheirKindAndTransparentCorners) {
    // The source has no alpha, so transparency can come only from the round corners. JPEG cannot
    // hold it, which is why a radius of 12 turns jpeg into PNG while a radius of 0 keeps jpg.
    testing::TempDir dir;
    struct Case {
        const char* ext;
        std::uint32_t radius;
        const char* out_ext;
        const char* magick;  // the start of ImageMagick's format name (an icon's is its entry's)
        bool alpha;
    } cases[] = {
        {"jpg", 0, "jpg", "JPEG", false},   {"jpeg", 12, "png", "PNG", true},   {"png", 12, "png", "PNG", true},
        {"gif", 12, "gif", "GIF", true},    {"webp", 12, "webp", "WEBP", true}, {"bmp", 12, "bmp", "BMP", true},
        {"bmp", 0, "bmp", "BMP", false},    {"tiff", 12, "tiff", "TIFF", true}, {"ico", 12, "ico", "PNG", true},
        {"avif", 12, "avif", "AVIF", true}, {"svg", 0, "png", "PNG", false},    {"heic", 12, "png", "PNG", true},
    };
    std::vector<std::string> files;
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.ext) + " radius " + std::to_string(c.radius));
        auto encoded = encode_cropped_picture(gradient_picture(64, 48, PixelLayout::Rgb8), c.ext, c.radius);
        ASSERT_TRUE(encoded) << encoded.error();
        EXPECT_EQ(encoded->extension, c.out_ext);
        // The radius is part of the name because bmp appears twice, and the second file would
        // otherwise replace the first.
        const auto file = dir / (std::string(c.ext) + std::to_string(c.radius) + "." + c.out_ext);
        testing::write_bytes(file, encoded->bytes);
        auto back = load_image_any(file);
        ASSERT_TRUE(back) << back.error();
        EXPECT_EQ(back->width, 64u);
        EXPECT_EQ(back->height, 48u);
        if (c.alpha) {
            const Picture rgba = convert_picture(*back, PixelLayout::Rgba8);
            // AVIF's alpha plane is lossy too.
            const int slack = std::string(c.magick) == "AVIF" ? 8 : 0;
            // With a radius of 12 the corner pixel's centre is about 16.3 from the circle's
            // centre, well outside it, so its alpha is 0. The picture's middle is far from every
            // corner and stays opaque.
            EXPECT_LE(alpha_at(rgba, 0, 0), slack);
            EXPECT_GE(alpha_at(rgba, 32, 24), 255 - slack);
        }
        if (std::string(c.magick) != "AVIF") files.push_back(file.string());  // this ImageMagick reads no AVIF
    }
    // One ImageMagick run for every file: format and whether it has alpha.
    std::string command = "identify -format '%m %A\\n'";
    for (const auto& f : files) command += " " + testing::quoted(f);
    int status = 0;
    const std::string info = testing::run_capture(command + " 2>/dev/null", &status);
    // The command's error output is thrown away, so the exit status is what reveals a file it
    // could not read.
    ASSERT_EQ(status, 0) << info;
    std::istringstream lines(info);
    for (const auto& c : cases) {
        // The lines hold no names and are matched to cases by order alone, so this must skip the
        // same cases as the loop that filled files, or every later line would be checked against
        // the wrong case.
        if (std::string(c.magick) == "AVIF") continue;
        std::string format, alpha;
        ASSERT_TRUE(lines >> format >> alpha) << info;
        SCOPED_TRACE(std::string(c.ext) + " radius " + std::to_string(c.radius) + ": " + format + " " + alpha);
        // A search from the end limited to position 0 is a prefix test, so a longer name such as
        // BMP3 also passes for BMP.
        EXPECT_EQ(format.rfind(c.magick, 0), 0u);
        // ImageMagick's word for alpha differs between versions, so both are accepted and anything
        // else counts as no alpha.
        EXPECT_EQ(alpha == "True" || alpha == "Blend", c.alpha);
    }
}

TEST(CropWriters, LosslessWebPAndGifKeepColours) {
    // A few colours under partial transparency: WebP keeps every byte, GIF
    // keeps the opaque colours exactly and drops alpha below 128.
    Picture p = make_picture(16, 16, PixelLayout::Rgba8);
    for (std::size_t i = 0; i < 256; ++i) {
        std::uint8_t* px = p.samples.data() + i * 4;
        // Green is different in every pixel, so no two colours are equal. Every third pixel has
        // its index as alpha: 126 becomes transparent in the GIF and 129 opaque. That drops 43
        // pixels and leaves 213 colours plus transparency, which fit a palette of 256 without
        // loss.
        px[0] = std::uint8_t(i * 16), px[1] = std::uint8_t(255 - i), px[2] = 7, px[3] = std::uint8_t(i % 3 ? 255 : i);
    }
    auto webp = encode_webp_lossless_bytes(p);
    ASSERT_TRUE(webp);
    ASSERT_GE(webp->size(), 16u);
    // A WebP file opens with a 12-byte RIFF header, then the name of its first chunk; VP8L is the
    // lossless kind. The size check before it keeps the slice within the buffer.
    EXPECT_EQ(std::string(webp->begin() + 12, webp->begin() + 16), "VP8L");
    auto webp_back = load_image_from_bytes(*webp, "x.webp");
    ASSERT_TRUE(webp_back);
    // Pixel 0 has alpha 0 but a green of 255, so the encoder must also keep colours that cannot be
    // seen.
    EXPECT_EQ(webp_back->samples, p.samples);

    auto gif = encode_gif_bytes(p);
    ASSERT_TRUE(gif) << gif.error();
    auto gif_back = load_image_from_bytes(*gif, "x.gif");
    ASSERT_TRUE(gif_back);
    const Picture back = convert_picture(*gif_back, PixelLayout::Rgba8);
    for (std::size_t i = 0; i < 256; ++i) {
        const std::uint8_t* want = p.samples.data() + i * 4;
        const std::uint8_t* got = back.samples.data() + i * 4;
        if (want[3] < 128) {
            EXPECT_EQ(got[3], 0) << i;
        } else {
            EXPECT_EQ(std::vector<std::uint8_t>(got, got + 4),
                      (std::vector<std::uint8_t>{want[0], want[1], want[2], 255}))
                << i;
        }
    }
    // More colours than a palette holds still encode, close to the original.
    auto many = encode_gif_bytes(gradient_picture(200, 200, PixelLayout::Rgb8));
    ASSERT_TRUE(many) << many.error();
    EXPECT_TRUE(load_image_from_bytes(*many, "many.gif"));
}

TEST(CropWriters, IcoTakesThePictureSizeUpTo256) {
    // The sides need not be equal: 256 × 40 is kept as it is, not padded to a square. A side of
    // 300 is refused with a message, not scaled down.
    auto fits = encode_cropped_picture(gradient_picture(256, 40, PixelLayout::Rgb8), "ico", 0);
    ASSERT_TRUE(fits) << fits.error();
    auto back = load_image_from_bytes(fits->bytes, "x.ico");
    ASSERT_TRUE(back);
    EXPECT_EQ(back->width, 256u);
    EXPECT_EQ(back->height, 40u);
    auto too_big = encode_cropped_picture(gradient_picture(300, 40, PixelLayout::Rgb8), "ico", 0);
    ASSERT_FALSE(too_big);
    EXPECT_EQ(too_big.error(), "ICO pictures can be at most 256 × 256 px.");
    auto unwritable = encode_cropped_picture(gradient_picture(4, 4, PixelLayout::Rgb8), "qoi", 0);
    EXPECT_FALSE(unwritable);
}

}  // namespace
}  // namespace corvalind
