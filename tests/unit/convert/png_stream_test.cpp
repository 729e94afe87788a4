#include <gtest/gtest.h>

#include <fcntl.h>
#include <sched.h>
#include <sys/resource.h>
#include <unistd.h>

#include <csignal>
#include <cstring>

#include "convert/image_encoders.hpp"
#include "convert/image_load.hpp"
#include "convert/picture_fixtures.hpp"
#include "support/shell_command.hpp"
#include "support/temp_dir.hpp"

namespace corvalind {
namespace {

// The picture's rows through the streamed writer into a new file at `path`.
Status write_picture_png(const std::filesystem::path& path, const Picture& picture, PngDeflate deflate) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd < 0) return error("cannot open " + path.string());
    const Status written = write_png_file(
        picture.width, picture.height, picture.layout,
        [&](std::uint32_t y, std::uint8_t* into) { std::memcpy(into, picture.row(y), picture.row_bytes()); }, fd,
        deflate);
    ::close(fd);
    return written;
}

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
            // Noise over every third band of rows, so that rows choose different filters.
            Picture picture = testing::gradient_picture(c.width, c.height, c.layout);
            std::uint32_t seed = 7;
            for (std::uint32_t y = 0; y < c.height; ++y)
                for (std::size_t i = 0; (y / 3) % 3 == 1 && i < picture.row_bytes(); ++i) {
                    seed = seed * 1103515245u + 12345u;
                    picture.row(y)[i] ^= std::uint8_t(seed >> 24);
                }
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
        const Status written = write_picture_png(path, picture, deflate);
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

std::uint64_t fnv1a(const std::vector<std::uint8_t>& bytes) {
    std::uint64_t hash = 0xcbf29ce484222325ull;
    for (const std::uint8_t b : bytes) hash = (hash ^ b) * 0x100000001b3ull;
    return hash;
}

// Strips of every kind a coding by runs meets, two of each band: a drawn
// pattern (zlib's search codes the first a few bytes smaller, the second
// larger), a smooth picture scaled up (zlib's far smaller) and noise (runs
// alone). The file keeps the bytes it had when zlib was always run to its
// end, whichever coding each strip keeps.
TEST(PngStream, EveryStripKeepsTheSmallerCodingAsBefore) {
    testing::TempDir dir;
    Picture picture = make_picture(600, 6 * 64, PixelLayout::Rgba8);
    std::uint32_t seed = 99;
    for (std::uint32_t y = 0; y < picture.height; ++y)
        for (std::uint32_t x = 0; x < picture.width; ++x) {
            std::uint8_t* px = picture.row(y) + x * 4;
            for (int c = 0; c < 4; ++c) {
                seed = seed * 1103515245u + 12345u;
                const unsigned band = y / 128;
                px[c] = c == 3      ? 255
                        : band == 0 ? std::uint8_t((x % 23) * 11 + c * 40)
                        : band == 1 ? std::uint8_t((x / 3) * (c + 1) / 4 + (y / 3) % 50)
                                    : std::uint8_t(seed >> 24);
            }
        }
    const auto path = dir / "kinds.png";
    const Status written = write_picture_png(path, picture, PngDeflate::Runs);
    ASSERT_TRUE(written) << written.error();
    const auto bytes = testing::read_bytes(path);
    EXPECT_EQ(fnv1a(bytes), 0x162fd089650c7a31ull);
    auto back = load_image_any(path);
    ASSERT_TRUE(back) << back.error();
    EXPECT_EQ(back->samples, picture.samples);
}

// Many more strips than are encoded at once: whichever thread writes them,
// the file's bytes are those written on one core, and they decode to the
// rows. A write that fails stops every thread and answers its text.
TEST(PngStream, StripsWrittenAsTheyAreDoneGiveTheBytesOfOneCore) {
    testing::TempDir dir;
    const Picture picture = testing::gradient_picture(61, 64 * 40 + 5, PixelLayout::Rgba8);
    auto write = [&](const std::filesystem::path& path) {
        const Status written = write_picture_png(path, picture, PngDeflate::Runs);
        EXPECT_TRUE(written) << written.error();
        return testing::read_bytes(path);
    };
    const auto many = write(dir / "many.png");
    cpu_set_t all, one;
    ASSERT_EQ(::sched_getaffinity(0, sizeof all, &all), 0);
    CPU_ZERO(&one);
    for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu)
        if (CPU_ISSET(cpu, &all)) {
            CPU_SET(cpu, &one);
            break;
        }
    ASSERT_EQ(::sched_setaffinity(0, sizeof one, &one), 0);
    const auto single = write(dir / "one.png");
    ASSERT_EQ(::sched_setaffinity(0, sizeof all, &all), 0);
    EXPECT_EQ(many, single);
    auto back = load_image_any(dir / "many.png");
    ASSERT_TRUE(back) << back.error();
    EXPECT_EQ(back->samples, picture.samples);

    // Past the first strips the file may grow no further.
    struct rlimit was {};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &was), 0);
    const auto signal_was = ::signal(SIGXFSZ, SIG_IGN);
    struct rlimit small = was;
    small.rlim_cur = many.size() / 3;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
    const auto cut = dir / "cut.png";
    const int fd = ::open(cut.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const Status failed = write_png_file(
        picture.width, picture.height, picture.layout,
        [&](std::uint32_t y, std::uint8_t* into) { std::memcpy(into, picture.row(y), picture.row_bytes()); }, fd,
        PngDeflate::Runs);
    ::close(fd);
    ::setrlimit(RLIMIT_FSIZE, &was);
    ::signal(SIGXFSZ, signal_was);
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error(), "File too large (os error 27)");
}

}  // namespace
}  // namespace corvalind
