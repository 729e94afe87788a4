/*
 * Writes small PNG files into a temporary folder, compresses them and reads the result back to
 * check format, size and bytes. Pictures without alpha are expected as JPEG and those with alpha
 * as WebP, scaled down when the longer side passes the cap. The last tests cover saving beside the
 * source, where names must not collide and a failure must leave no file.
 */
#include "imagefx/compress.hpp"

#include <gtest/gtest.h>

#include "convert/image_load.hpp"
#include "convert/picture_fixtures.hpp"
#include "imagefx/picture_cache.hpp"
#include "support/temp_dir.hpp"

namespace corvalind {
namespace {

using testing::gradient_picture;
using testing::read_bytes;
using testing::write_bytes;

// Clears the shared picture cache on both sides of a test, so that none starts with pictures
// another has loaded or leaves its own behind. The destructor's body runs before dir is destroyed,
// so the cache is emptied first.
struct CompressFiles {
    testing::TempDir dir;
    CompressFiles() { clear_picture_cache(); }
    ~CompressFiles() { clear_picture_cache(); }
    std::filesystem::path png(const std::string& name, std::uint32_t w, std::uint32_t h, PixelLayout layout) {
        // The encoder's result is dereferenced unchecked, so the layout must be one PNG can store.
        write_bytes(dir / name, *encode_png_bytes(gradient_picture(w, h, layout)));
        return dir / name;
    }
};

TEST(Compress, FormatAndSizeFollowLayoutAndCap) {
    CompressFiles f;
    const struct {
        std::string name;
        std::uint32_t w, h;
        PixelLayout layout;
        std::uint8_t quality;
        std::uint32_t max_edge;
        std::string ext;
        std::uint32_t ow, oh;
    } cases[] = {
        {"rgb.png", 400, 300, PixelLayout::Rgb8, 75, 192, "jpg", 192, 144},
        {"keep.png", 400, 300, PixelLayout::Rgb8, 75, 400, "jpg", 400, 300},
        {"none.png", 400, 300, PixelLayout::Rgb8, 75, 0, "jpg", 400, 300},
        {"rgb16.png", 60, 40, PixelLayout::Rgb16, 75, 0, "jpg", 60, 40},
        {"grey.png", 60, 40, PixelLayout::Grey8, 75, 0, "jpg", 60, 40},
        {"rgba.png", 60, 40, PixelLayout::Rgba8, 75, 30, "webp", 30, 20},
        // Layouts WebP cannot take directly are brought to 8-bit RGBA first.
        {"rgba16.png", 60, 40, PixelLayout::Rgba16, 75, 0, "webp", 60, 40},
        {"ga.png", 60, 40, PixelLayout::GreyAlpha8, 75, 0, "webp", 60, 40},
        // A quality above 100 counts as 100.
        {"q255.png", 60, 40, PixelLayout::Rgba8, 255, 0, "webp", 60, 40},
        {"q255.jpg.png", 60, 40, PixelLayout::Rgb8, 255, 0, "jpg", 60, 40},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto out = compress_image_bytes(f.png(c.name, c.w, c.h, c.layout), c.quality, c.max_edge);
        ASSERT_TRUE(out.ok()) << out.error();
        EXPECT_EQ(out->ext, c.ext);
        auto back = load_image_from_bytes(out->bytes, "out");
        ASSERT_TRUE(back.ok());
        EXPECT_EQ(back->width, c.ow);
        EXPECT_EQ(back->height, c.oh);
    }
}

TEST(Compress, QualityOverOneHundredEncodesAsOneHundred) {
    CompressFiles f;
    const auto path = f.png("x.png", 64, 64, PixelLayout::Rgba8);
    auto top = compress_image_bytes(path, 100, 0);
    auto over = compress_image_bytes(path, 200, 0);
    ASSERT_TRUE(top.ok() && over.ok());
    // Comparing bytes shows that the quality is really clamped; the table above only shows that
    // such a value is accepted.
    EXPECT_EQ(top->bytes, over->bytes);
}

TEST(Compress, WebPSidesOver16383AreRefusedAsTooLarge) {
    CompressFiles f;
    // WebP stores a side in 14 bits, so 16384 is one too many. A cap of 16383 brings the picture
    // within the limit, its height of 1 surviving the scaling, and JPEG takes the full width
    // because its sides have 16 bits.
    const auto wide = f.png("wide.png", 16384, 1, PixelLayout::Rgba8);
    auto out = compress_image_bytes(wide, 75, 0);
    ASSERT_FALSE(out.ok());
    EXPECT_EQ(out.error(), k_compress_too_large);
    EXPECT_TRUE(compress_image_bytes(wide, 75, 16383).ok());
    EXPECT_TRUE(compress_image_bytes(f.png("wide-rgb.png", 16384, 1, PixelLayout::Rgb8), 75, 0).ok());
}

TEST(Compress, SaveWritesExactlyTheEstimate) {
    CompressFiles f;
    const auto path = f.png("x.png", 300, 200, PixelLayout::Rgb8);
    auto estimate = compress_image_bytes(path, 60, 100);
    ASSERT_TRUE(estimate.ok());
    auto saved = save_compressed_image(path, 60, 100);
    ASSERT_TRUE(saved.ok()) << saved.error();
    // The name takes the output's extension, not the source's. The second save with the same
    // arguments must get a number instead of overwriting the first.
    EXPECT_EQ(*saved, f.dir / "x Compressed.jpg");
    EXPECT_EQ(read_bytes(*saved), estimate->bytes);
    auto second = save_compressed_image(path, 60, 100);
    ASSERT_TRUE(second.ok());
    EXPECT_EQ(*second, f.dir / "x Compressed (2).jpg");
}

TEST(Compress, FailuresWriteNothing) {
    CompressFiles f;
    f.dir.write("bad.png", "nope");
    auto out = save_compressed_image(f.dir / "bad.png", 75, 0);
    ASSERT_FALSE(out.ok());
    EXPECT_EQ(out.error(), "Couldn't read bad.png: file is damaged.");
    std::size_t files = 0;
    for ([[maybe_unused]] auto& e : std::filesystem::directory_iterator(f.dir.path())) ++files;
    // The one file left is bad.png itself.
    EXPECT_EQ(files, 1u);
}

}  // namespace
}  // namespace corvalind
