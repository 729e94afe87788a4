// Resident-memory bounds of the picture work. They run in the plain build: the sanitizers'
// shadow memory would count in every measurement.
#include <gtest/gtest.h>
#include <zlib.h>

#include <filesystem>
#include <string>

#include "convert/image_encoders.hpp"
#include "convert/image_targets.hpp"
#include "convert/picture_fixtures.hpp"
#include "support/peak_memory.hpp"
#include "support/temp_dir.hpp"

namespace corvalind {
namespace {

using testing::gradient_picture;

// A grey PNG of side × side black pixels, compressed as it is written: a megabyte for 32768 squared.
std::vector<std::uint8_t> black_grey_png(std::uint32_t side) {
    std::vector<std::uint8_t> png = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    auto chunk = [&png](const char* type, const std::vector<std::uint8_t>& data) {
        std::vector<std::uint8_t> body(type, type + 4);
        body.insert(body.end(), data.begin(), data.end());
        for (int shift = 24; shift >= 0; shift -= 8) png.push_back(std::uint8_t(data.size() >> shift));
        png.insert(png.end(), body.begin(), body.end());
        const auto crc = std::uint32_t(::crc32(0, body.data(), uInt(body.size())));
        for (int shift = 24; shift >= 0; shift -= 8) png.push_back(std::uint8_t(crc >> shift));
    };
    std::vector<std::uint8_t> header;
    for (std::uint32_t v : {side, side})
        for (int shift = 24; shift >= 0; shift -= 8) header.push_back(std::uint8_t(v >> shift));
    header.insert(header.end(), {8, 0, 0, 0, 0});
    chunk("IHDR", header);
    z_stream z{};
    deflateInit(&z, 9);
    const std::vector<std::uint8_t> row(side + 1, 0);  // filter byte and samples
    std::vector<std::uint8_t> idat, piece(1 << 16);
    for (std::uint32_t y = 0; y <= side; ++y) {
        z.next_in = const_cast<Bytef*>(row.data());
        z.avail_in = y < side ? uInt(row.size()) : 0;
        const int flush = y < side ? Z_NO_FLUSH : Z_FINISH;
        do {
            z.next_out = piece.data();
            z.avail_out = uInt(piece.size());
            deflate(&z, flush);
            idat.insert(idat.end(), piece.data(), piece.data() + (piece.size() - z.avail_out));
        } while (z.avail_out == 0);
    }
    deflateEnd(&z);
    chunk("IDAT", idat);
    chunk("IEND", {});
    return png;
}

TEST(ImageTargets, MemoryIsBoundedByTheDecodedPicture) {
    // The picture alone is 1 GiB; a converted copy of it for the encoder would be 3 GiB more.
    testing::TempDir dir;
    testing::write_bytes(dir / "black.png", black_grey_png(32768));
    for (const char* target : {"BMP", "JPG"}) {
        SCOPED_TRACE(target);
        const auto peak = testing::measure_peak_memory([&] {
            auto out = convert_image_file(dir / "black.png", target);
            if (!out) return out.error();
            const auto size = std::filesystem::file_size(*out);
            std::filesystem::remove(*out);
            return std::to_string(size);
        });
        ASSERT_TRUE(peak.ran);
        if (std::string_view(target) == "BMP")
            EXPECT_EQ(peak.answer, std::to_string(54 + 98304ull * 32768));
        else
            EXPECT_LT(std::stoull(peak.answer), 50ull << 20);
        EXPECT_LT(peak.growth, 1638ull << 20);  // 1.6 GiB
    }
}

TEST(WebpEncoder, MemoryIsBoundedByTheDecodedPicture) {
    // Lossy: the YUV planes are 1.5 times a grey picture; an 8-bit colour copy of it made them 4.7 times.
    // Lossless: the encoder's own buffers are about 3 times a grey and alpha picture; the RGBA copy made them 5.
    struct Case {
        PixelLayout layout;
        std::uint32_t side;
        bool lossless;
        double bound;  // times the picture's bytes
    };
    for (const Case c : {Case{PixelLayout::Grey8, 4096, false, 2.5}, Case{PixelLayout::GreyAlpha8, 2048, true, 4.0}}) {
        SCOPED_TRACE(c.lossless ? "lossless" : "lossy");
        const Picture picture = make_picture(c.side, c.side, c.layout);
        const auto peak = testing::measure_peak_memory([&] {
            auto webp = c.lossless ? encode_webp_lossless_bytes(picture) : encode_webp_lossy_bytes(picture, 85);
            return webp ? std::string("ok") : webp.error();
        });
        ASSERT_TRUE(peak.ran);
        EXPECT_EQ(peak.answer, "ok");
        EXPECT_LT(double(peak.growth), c.bound * double(picture.samples.size()));
    }
}

TEST(WebpEncoder, AGivenPictureIsFreedOnceImported) {
    // Held through the encode, the picture adds its whole size to the encoder's own peak.
    for (const PixelLayout layout : {PixelLayout::Rgb8, PixelLayout::Rgb16}) {
        SCOPED_TRACE(layout_info(layout).name);
        const Picture picture = gradient_picture(1600, 1600, layout);
        std::string bytes[2];
        std::uint64_t growth[2];
        for (int owned = 0; owned < 2; ++owned) {
            const auto peak = testing::measure_peak_memory([&] {
                Picture copy = picture;
                auto webp = owned ? encode_webp_lossy_bytes(std::move(copy), 85) : encode_webp_lossy_bytes(copy, 85);
                return webp ? std::string(webp->begin(), webp->end()) : webp.error();
            });
            ASSERT_TRUE(peak.ran);
            bytes[owned] = peak.answer;
            growth[owned] = peak.growth;
        }
        EXPECT_EQ(bytes[0], bytes[1]);
        EXPECT_LT(double(growth[1]), double(growth[0]) - 0.5 * double(picture.samples.size()))
            << growth[0] << " held, " << growth[1] << " freed";
    }
}

TEST(JpegRecode, HoldsStripsNotThePicture) {
    testing::TempDir dir;
    const Picture picture = gradient_picture(4096, 4096, PixelLayout::Rgb8);
    testing::write_bytes(dir / "big.jpg", encode_jpeg_bytes(picture, 90).value());
    const auto file = std::filesystem::file_size(dir / "big.jpg");
    const auto peak = testing::measure_peak_memory([&] {
        auto out = convert_image_file(dir / "big.jpg", "JPG");
        return out ? std::string("ok") : out.error();
    });
    ASSERT_TRUE(peak.ran);
    EXPECT_EQ(peak.answer, "ok");
    // The file read whole, a few strips and the library's own state; the picture alone would be 48 MiB.
    EXPECT_LT(peak.growth, file + (12u << 20));
}

}  // namespace
}  // namespace corvalind
