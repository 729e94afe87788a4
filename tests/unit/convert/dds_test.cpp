// DDS pictures written and read back by ImageMagick, the reference our decoder must match pixel for pixel.

#include <gtest/gtest.h>

#include "convert/byte_io.hpp"
#include "convert/image_encoders.hpp"
#include "convert/image_load.hpp"
#include "convert/picture_fixtures.hpp"
#include "support/temp_dir.hpp"

namespace corvalind {
namespace {

using testing::read_bytes;
using testing::TempDir;
using testing::write_bytes;

// BC2 is not written by ImageMagick: its colour blocks are taken from a BC3 file, with explicit alpha nibbles
// in place of the interpolated alpha.
void bc3_to_bc2(const std::filesystem::path& bc3, const std::filesystem::path& bc2) {
    std::vector<std::uint8_t> bytes = read_bytes(bc3);
    // The magic and header fill 128 bytes, so anything shorter has no blocks. A failure here
    // leaves only this helper; the caller goes on without the BC2 file.
    ASSERT_GT(bytes.size(), 128u);
    std::memcpy(&bytes[84], "DXT3", 4);
    // Each 16-byte block is 8 bytes of alpha, then 8 of colour, and only the first half is
    // replaced. Block 1, byte 2 becomes 37 + 106 = 143, or 0x8F: alpha nibbles 15 and 8.
    for (std::size_t at = 128, n = 0; at + 16 <= bytes.size(); at += 16, ++n)
        for (std::size_t i = 0; i < 8; ++i) bytes[at + i] = std::uint8_t((n * 37 + i * 53) & 0xFF);
    write_bytes(bc2, bytes);
}

TEST(DdsDecoder, EachKindMatchesTheReference) {
    TempDir dir;
    // Odd sizes leave partial blocks at the right and bottom edges.
    Picture source = testing::gradient_picture(37, 21, PixelLayout::Rgba8);
    // Alpha steps by 28 from pixel to pixel (21, 49, 77) and wraps at 256, running through 64
    // values from 1 to 253.
    for (std::size_t i = 3; i < source.samples.size(); i += 4) source.samples[i] = std::uint8_t(i * 7);
    write_bytes(dir / "in.png", encode_png_bytes(source).value());
    struct Case {
        const char* name;
        std::string make;  // arguments of ImageMagick's convert after in.png
        PixelLayout layout;
    };
    // The order matters: bc2.dds is made from bc3.dds, so that one must be written first. An empty
    // make marks the derived file.
    const Case cases[] = {
        {"bc1.dds", "-define dds:compression=dxt1", PixelLayout::Rgba8},
        {"bc3.dds", "-define dds:compression=dxt5", PixelLayout::Rgba8},
        {"bc2.dds", "", PixelLayout::Rgba8},
        {"bgra.dds", "-define dds:compression=none", PixelLayout::Rgba8},
        {"rgb.dds", "-alpha off -define dds:compression=none", PixelLayout::Rgb8},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::filesystem::path file = dir / c.name;
        if (c.make.empty())
            bc3_to_bc2(dir / "bc3.dds", file);
        else
            ASSERT_EQ(testing::shell_status("convert '" + (dir / "in.png").string() + "' " + c.make +
                                            " -define dds:mipmaps=0 '" + file.string() + "'"),
                      0);
        // The reference is decoded from the DDS file, not taken from in.png, because block
        // compression has already changed the colours. Raw rgba has no header: 37 × 21 × 4 = 3108
        // bytes.
        ASSERT_EQ(testing::shell_status("convert '" + file.string() +
                                        "' -depth 8 'rgba:" + (dir / "reference.rgba").string() + "'"),
                  0);
        const std::vector<std::uint8_t> reference = read_bytes(dir / "reference.rgba");

        auto picture = load_image_any(file);
        ASSERT_TRUE(picture) << picture.error();
        // Checked before the conversion to Rgba8, which would hide whether the decoder gave three
        // channels or four.
        EXPECT_EQ(picture->layout, c.layout);
        ASSERT_EQ(picture->width, 37u);
        ASSERT_EQ(picture->height, 21u);
        const Picture rgba = convert_picture(*picture, PixelLayout::Rgba8);
        // The loop below indexes both buffers by the reference's size, so a mismatch has to stop
        // here.
        ASSERT_EQ(rgba.samples.size(), reference.size());
        std::size_t differing = 0;
        for (std::size_t i = 0; i < reference.size(); i += 4) {
            // Fully transparent pixels carry no colour.
            const bool hidden = reference[i + 3] == 0 && rgba.samples[i + 3] == 0;
            // Starting at 3 compares alpha alone. If just one side is transparent, all four
            // channels are compared and the alpha counts as different.
            for (std::size_t k = hidden ? 3 : 0; k < 4; ++k) differing += rgba.samples[i + k] != reference[i + k];
        }
        EXPECT_EQ(differing, 0u);
    }
}

TEST(DdsDecoder, RefusesWhatTheBytesCannotHold) {
    // A valid header of each kind over too few bytes, and headers that make no sense.
    auto header = [](std::uint32_t w, std::uint32_t h, std::uint32_t flags, const char* fourcc, std::uint32_t bits) {
        std::vector<std::uint8_t> b = {'D', 'D', 'S', ' '};
        put_le32(b, 124);
        put_le32(b, 0x1007);
        // Height goes before width, the reverse of the lambda's parameters.
        put_le32(b, h);
        put_le32(b, w);
        while (b.size() < 76) b.push_back(0);
        put_le32(b, 32);
        put_le32(b, flags);
        // Copied by index because the uncompressed cases pass four NUL bytes, which a string
        // function would take as empty.
        for (int i = 0; i < 4; ++i) b.push_back(std::uint8_t(fourcc[i]));
        put_le32(b, bits);
        for (std::uint32_t mask : {0x00FF0000u, 0x0000FF00u, 0x000000FFu, 0xFF000000u}) put_le32(b, mask);
        while (b.size() < 128) b.push_back(0);
        // Exactly 128 bytes: whatever size the header claims, no pixel data follows.
        return b;
    };
    struct Case {
        const char* name;
        std::vector<std::uint8_t> bytes;
        const char* why;
    };
    // 16000 × 16000 in DXT1 needs 4000 × 4000 blocks of 8 bytes, 128,000,000 in all, yet its size
    // is accepted and the missing data reported. The 40000-wide picture lacks its data too, so the
    // size limit must be reported ahead of the damage.
    const Case cases[] = {
        {"bc1.dds", header(16000, 16000, 0x4, "DXT1", 0), "file is damaged"},
        {"bc3.dds", header(8, 8, 0x4, "DXT5", 0), "file is damaged"},
        {"plain.dds", header(16000, 16000, 0x41, "\0\0\0\0", 32), "file is damaged"},
        {"unknown.dds", header(4, 4, 0x4, "ATI2", 0), "file is damaged"},
        {"odd bits.dds", header(4, 4, 0x40, "\0\0\0\0", 12), "file is damaged"},
        {"huge.dds", header(40000, 4, 0x4, "DXT1", 0), "it is too large to open"},
        {"short.dds", std::vector<std::uint8_t>{'D', 'D', 'S', ' ', 124, 0}, "file is damaged"},
    };
    for (const Case& c : cases) {
        auto picture = load_image_from_bytes(c.bytes, c.name);
        ASSERT_FALSE(picture) << c.name;
        // The whole sentence is compared, including the name passed in with the bytes, such as
        // "Couldn't read bc1.dds: file is damaged."
        EXPECT_EQ(picture.error(), "Couldn't read " + std::string(c.name) + ": " + c.why + ".");
    }
}

}  // namespace
}  // namespace corvalind
