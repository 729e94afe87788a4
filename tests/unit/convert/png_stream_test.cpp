#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstring>

#include "convert/image_encoders.hpp"
#include "convert/image_load.hpp"
#include "convert/picture_fixtures.hpp"
#include "support/shell_command.hpp"
#include "support/temp_dir.hpp"

namespace corvalind {
namespace {

// The streamed writer against two decoders: ours (libpng) and ImageMagick, which also checks every CRC and the
// stream's Adler-32.
TEST(PngStream, StripsDecodeToTheRowsInEveryLayout) {
    testing::TempDir dir;
    struct Case {
        PixelLayout layout;
        std::uint32_t width, height;
    };
    const Case cases[] = {
        {PixelLayout::Rgba8, 37, 200},  // strips of 64 and a short last one
        {PixelLayout::Rgb8, 5, 1},     {PixelLayout::Grey8, 64, 64}, {PixelLayout::GreyAlpha8, 3, 129},
        {PixelLayout::Rgba16, 11, 70}, {PixelLayout::Grey16, 9, 65},
    };
    for (const Case& c : cases)
        for (const PngDeflate deflate : {PngDeflate::Fastest, PngDeflate::Runs}) {
            SCOPED_TRACE(std::string(layout_info(c.layout).name) + " " + std::to_string(c.height) +
                         (deflate == PngDeflate::Runs ? " runs" : " fastest"));
            const Picture picture = testing::gradient_picture(c.width, c.height, c.layout);
            const auto path = dir / "out.png";
            const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            ASSERT_GE(fd, 0);
            const Status written = write_png_file(
                c.width, c.height, c.layout,
                [&](std::uint32_t y, std::uint8_t* into) { std::memcpy(into, picture.row(y), picture.row_bytes()); },
                fd, deflate);
            ::close(fd);
            ASSERT_TRUE(written) << written.error();
            auto back = load_image_any(path);
            ASSERT_TRUE(back) << back.error();
            EXPECT_EQ(back->layout, c.layout);
            EXPECT_EQ(back->samples, picture.samples);
            int status = 0;
            const std::string text = testing::run_capture("convert " + testing::quoted(path) + " null: 2>&1", &status);
            EXPECT_EQ(status, 0);
            EXPECT_EQ(text, "");
        }
    const int fd = ::open("/dev/full", O_WRONLY);
    ASSERT_GE(fd, 0);
    const Status full = write_png_file(
        8, 8, PixelLayout::Rgb8, [](std::uint32_t, std::uint8_t* into) { std::memset(into, 1, 24); }, fd);
    ::close(fd);
    ASSERT_FALSE(full);
    EXPECT_EQ(full.error(), "No space left on device (os error 28)");
}

// By runs, a photo-like picture (noise with flat patches) comes out smaller
// than at zlib's fastest level, and a drawn one (a pattern repeated along
// each row) no larger: its strips take zlib's search.
TEST(PngStream, RunsShrinkPhotosAndKeepDrawnPicturesSmall) {
    testing::TempDir dir;
    auto written_size = [&](const Picture& picture, PngDeflate deflate) {
        const auto path = dir / "sized.png";
        const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        EXPECT_GE(fd, 0);
        const Status written = write_png_file(
            picture.width, picture.height, picture.layout,
            [&](std::uint32_t y, std::uint8_t* into) { std::memcpy(into, picture.row(y), picture.row_bytes()); }, fd,
            deflate);
        ::close(fd);
        EXPECT_TRUE(written) << written.error();
        auto back = load_image_any(path);
        EXPECT_TRUE(back && back->samples == picture.samples);
        return std::filesystem::file_size(path);
    };
    Picture photo = make_picture(300, 200, PixelLayout::Rgba8);
    std::uint32_t seed = 12345;
    for (std::size_t i = 0; i < photo.samples.size(); ++i) {
        seed = seed * 1103515245u + 12345u;
        const bool flat = (i / 4 / 300) % 50 < 10;
        photo.samples[i] = i % 4 == 3 ? 255 : flat ? 90 : std::uint8_t(128 + int((seed >> 16) % 16) - 8);
    }
    EXPECT_LT(written_size(photo, PngDeflate::Runs), written_size(photo, PngDeflate::Fastest));
    Picture drawn = make_picture(300, 200, PixelLayout::Rgba8);
    for (std::uint32_t y = 0; y < 200; ++y)
        for (std::uint32_t x = 0; x < 300; ++x)
            for (int c = 0; c < 4; ++c) drawn.row(y)[x * 4 + c] = std::uint8_t((x % 23) * 11 + c * 40);
    EXPECT_LE(written_size(drawn, PngDeflate::Runs), written_size(drawn, PngDeflate::Fastest));
}

}  // namespace
}  // namespace corvalind
