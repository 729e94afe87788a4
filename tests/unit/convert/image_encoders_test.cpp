/*
 * Encodes small pictures in memory and checks the coded bytes at their known offsets, then in
 * several tests reads them back through the loader. Two small parsers, one walking JPEG markers
 * and one walking RIFF chunks, turn a file into plain facts to compare. PNG, TIFF and lossless
 * WebP must return their samples exactly, while lossy results are judged by structure, by
 * tolerance or against a reference encoding. The later tests pick the encoder by label and compare
 * WebP made from several layouts with WebP made from a converted copy.
 */
#include <gtest/gtest.h>
#include <turbojpeg.h>

#include <cstring>

#include "convert/byte_io.hpp"
#include "convert/image_encoders.hpp"
#include "convert/image_load.hpp"
#include "convert/image_targets.hpp"
#include "convert/picture_fixtures.hpp"
#include "support/temp_dir.hpp"

namespace corvalind {
namespace {

using testing::gradient_picture;

// Widens each byte to int so that a failed comparison prints numbers, not characters. Deeper
// layouts would give raw bytes rather than samples, so callers pass 8-bit pictures.
std::vector<int> pixel(const Picture& p, std::uint32_t x, std::uint32_t y) {
    const std::size_t bpp = bytes_per_pixel(p.layout);
    const std::uint8_t* px = p.row(y) + x * bpp;
    return std::vector<int>(px, px + bpp);
}

// Fills the samples in one run without row offsets, which holds because there is only one row.
Picture one_row_rgba(std::initializer_list<std::array<std::uint8_t, 4>> pixels) {
    Picture p = make_picture(std::uint32_t(pixels.size()), 1, PixelLayout::Rgba8);
    std::size_t i = 0;
    for (const auto& px : pixels)
        for (auto v : px) p.samples[i++] = v;
    return p;
}

TEST(Flatten, AlphaGoesOntoWhite) {
    // Each channel becomes colour × alpha + 255 × (1 − alpha): black at alpha 128 gives 255 × 127
    // / 255 = 127. At alpha 0 the stored red must vanish.
    const Picture flat = flatten_onto_white(one_row_rgba({{0, 0, 0, 128}, {255, 0, 0, 0}, {10, 20, 30, 255}}));
    ASSERT_EQ(flat.layout, PixelLayout::Rgb8);
    EXPECT_EQ(pixel(flat, 0, 0), (std::vector<int>{127, 127, 127}));
    EXPECT_EQ(pixel(flat, 1, 0), (std::vector<int>{255, 255, 255}));
    EXPECT_EQ(pixel(flat, 2, 0), (std::vector<int>{10, 20, 30}));
}

// A first_luma_entry of -1 tells a missing table 0 apart from real entries, which are at least 1.
struct JpegFacts {
    bool baseline = false;
    int components = 0;
    std::vector<int> sampling;  // h << 4 | v per component
    int first_luma_entry = -1;
    bool has_app1 = false;
};

// Reads the markers ourselves: what the file says, not what the encoder meant.
JpegFacts inspect_jpeg(const std::vector<std::uint8_t>& b) {
    JpegFacts f;
    // Skips the start marker FF D8, which has no length field.
    std::size_t pos = 2;
    while (pos + 4 <= b.size() && b[pos] == 0xFF) {
        const int marker = b[pos + 1];
        // The length is big-endian and counts its own two bytes but not the marker, so the payload
        // has len - 2 bytes and the next segment starts 2 + len further on.
        const std::size_t len = std::size_t(b[pos + 2]) << 8 | b[pos + 3];
        const std::uint8_t* seg = &b[pos + 4];
        // Entropy-coded data follows the scan header and is not split into segments with a length,
        // so the walk must end here.
        if (marker == 0xDA) break;
        if (marker == 0xE1) f.has_app1 = true;
        if (marker == 0xC0) {
            f.baseline = true;
            // Precision, height and width take the first five payload bytes. After the count come
            // three bytes per component, id, sampling and table number, hence 6 + i * 3 + 1 below.
            f.components = seg[5];
            for (int i = 0; i < f.components; ++i) f.sampling.push_back(seg[6 + i * 3 + 1]);
        }
        // One segment may carry several tables, each an id byte and 64 one-byte entries. Only the
        // first table with id 0 counts.
        if (marker == 0xDB)
            for (std::size_t t = 0; t + 65 <= len - 2; t += 65)
                if ((seg[t] & 0x0F) == 0 && f.first_luma_entry < 0) f.first_luma_entry = seg[t + 1];
        pos += 2 + len;
    }
    return f;
}

TEST(JpegEncoder, BaselineFullChromaStandardTablesNoMetadata) {
    // Serves only the quality checks at the end, which look at the tables and not at the pixels.
    const Picture transparent = one_row_rgba({{0, 0, 0, 0}, {0, 0, 0, 0}, {0, 0, 0, 0}, {0, 0, 0, 0}});
    Picture p = make_picture(32, 16, PixelLayout::Rgba8);  // left half transparent black, right half opaque blue
    // The colour edge at x = 16 lies on an 8-pixel block boundary, so neither half disturbs the
    // other's blocks.
    for (std::uint32_t y = 0; y < 16; ++y)
        for (std::uint32_t x = 16; x < 32; ++x) p.row(y)[x * 4 + 2] = 255, p.row(y)[x * 4 + 3] = 255;
    auto jpeg = encode_jpeg_bytes(p, 90);
    ASSERT_TRUE(jpeg.ok()) << jpeg.error();
    const JpegFacts f = inspect_jpeg(*jpeg);
    EXPECT_TRUE(f.baseline);
    EXPECT_EQ(f.components, 3);
    EXPECT_EQ(f.sampling, (std::vector<int>{0x11, 0x11, 0x11}));
    // Quality 90 scales the standard tables by 200 - 2 × 90 = 20 percent: (16 × 20 + 50) / 100 = 3
    // in whole numbers.
    EXPECT_EQ(f.first_luma_entry, 3);
    EXPECT_FALSE(f.has_app1);

    auto back = load_image_from_bytes(*jpeg, "x.jpg");
    ASSERT_TRUE(back.ok());
    for (int v : pixel(*back, 4, 8)) EXPECT_GE(v, 250);  // transparent became white
    EXPECT_LE(pixel(*back, 28, 8)[0], 8);

    // Quality 0 counts as 1; above 100 as 100 (first entry 16 × 5000 / 100 → 255 capped, and 1).
    EXPECT_EQ(inspect_jpeg(encode_jpeg_bytes(transparent, 0).value()).first_luma_entry, 255);
    // Quality 100 scales the table to 0 percent, and the entry is then raised to 1 because a
    // quantiser may not be zero.
    EXPECT_EQ(inspect_jpeg(encode_jpeg_bytes(transparent, 200).value()).first_luma_entry, 1);
}

struct RiffChunks {
    std::vector<std::string> ids;
};

// Lists the chunk ids in file order, or nothing when the RIFF and WEBP marks are absent.
RiffChunks riff_chunks(const std::vector<std::uint8_t>& b) {
    RiffChunks r;
    if (b.size() < 12 || std::memcmp(b.data(), "RIFF", 4) != 0 || std::memcmp(&b[8], "WEBP", 4) != 0) return r;
    for (std::size_t pos = 12; pos + 8 <= b.size();) {
        r.ids.emplace_back(reinterpret_cast<const char*>(&b[pos]), 4);
        const std::uint32_t size = read_le32(b, pos + 4);
        // A payload of odd length is followed by a padding byte that its size leaves out: size 5
        // moves on by 8 + 5 + 1 = 14.
        pos += 8 + size + (size & 1);
    }
    return r;
}

TEST(WebpEncoder, LossyWithAlphaChunkAndEveryLayoutAccepted) {
    Picture rgba = gradient_picture(40, 30, PixelLayout::Rgba8);
    auto with_alpha = encode_webp_lossy_bytes(rgba, 85);
    ASSERT_TRUE(with_alpha.ok()) << with_alpha.error();
    // Alpha beside lossy colour needs the extended form, with VP8X first and ALPH before the
    // image. The space in "VP8 " is part of the id and marks lossy data; lossless data has VP8L.
    EXPECT_EQ(riff_chunks(*with_alpha).ids, (std::vector<std::string>{"VP8X", "ALPH", "VP8 "}));
    auto back = load_image_from_bytes(*with_alpha, "a.webp");
    ASSERT_TRUE(back.ok());
    EXPECT_EQ(back->layout, PixelLayout::Rgba8);
    EXPECT_NEAR(back->samples[3], rgba.samples[3], 2);

    for (PixelLayout layout : {PixelLayout::Rgb8, PixelLayout::Grey8, PixelLayout::GreyAlpha8, PixelLayout::Rgb16,
                               PixelLayout::Rgba16, PixelLayout::RgbF32}) {
        auto webp = encode_webp_lossy_bytes(gradient_picture(9, 7, layout), 85);
        ASSERT_TRUE(webp.ok()) << layout_info(layout).name << ": " << webp.error();
        // Only the last id and the number of ALPH chunks are checked, since a file without alpha
        // may be a lone image chunk.
        const auto ids = riff_chunks(*webp).ids;
        EXPECT_EQ(ids.back(), "VP8 ") << layout_info(layout).name;
        EXPECT_EQ(std::count(ids.begin(), ids.end(), "ALPH"), has_alpha(layout) ? 1 : 0) << layout_info(layout).name;
    }
    // WebP allows at most 16383 pixels a side, so this is one too many.
    EXPECT_FALSE(encode_webp_lossy_bytes(make_picture(16384, 1, PixelLayout::Rgb8), 85).ok());
    // Quality above 100 is an error here, whereas the JPEG encoder clamps it.
    EXPECT_FALSE(encode_webp_lossy_bytes(rgba, 101).ok());
}

TEST(BmpEncoder, TwentyFourBitOverWhite) {
    auto bmp = encode_bmp_bytes(one_row_rgba({{0, 0, 0, 128}, {9, 8, 7, 255}, {1, 2, 3, 0}}));
    ASSERT_TRUE(bmp.ok());
    const auto& b = *bmp;
    ASSERT_EQ(b[0], 'B');
    EXPECT_EQ(read_le16(b, 28), 24);  // bits per pixel
    EXPECT_EQ(read_le32(b, 30), 0u);  // uncompressed
    // The header says where the pixel data starts, so the check does not depend on the header's
    // size.
    const std::size_t at = read_le32(b, 10);
    // BMP stores blue, green, red, so {9, 8, 7} comes out as 7, 8, 9.
    EXPECT_EQ(std::vector<int>(b.begin() + long(at), b.begin() + long(at) + 9),
              (std::vector<int>{127, 127, 127, 7, 8, 9, 255, 255, 255}));
    EXPECT_EQ(b.size(), at + 12);  // one row padded to four bytes
}

TEST(IcoEncoder, OneEntryOf256Squared) {
    struct Case {
        std::uint32_t w, h, fitted_w, fitted_h, left, top;
    };
    // Larger pictures shrink to fit, smaller ones keep their size, and both are centred: 100 × 40
    // gets left (256 - 100) / 2 = 78 and top (256 - 40) / 2 = 108. For 1000 × 1 the scaled height
    // of 0.256 is held at 1, with top 255 / 2 = 127.
    const Case cases[] = {{1000, 500, 256, 128, 0, 64}, {100, 40, 100, 40, 78, 108}, {1000, 1, 256, 1, 0, 127}};
    for (const auto& c : cases) {
        Picture opaque = make_picture(c.w, c.h, PixelLayout::Rgb8);
        std::fill(opaque.samples.begin(), opaque.samples.end(), 200);
        auto ico = encode_ico_256_bytes(opaque);
        ASSERT_TRUE(ico.ok()) << ico.error();
        const auto& b = *ico;
        ASSERT_EQ(read_le16(b, 2), 1);
        ASSERT_EQ(read_le16(b, 4), 1);
        // Width and height take one byte each in the entry, and 0 stands for 256.
        EXPECT_EQ(b[6], 0);
        EXPECT_EQ(b[7], 0);
        // The entry begins at byte 6, with the data size 8 bytes in and the offset 12 bytes in.
        // Their sum must be the file's length, so nothing follows the image.
        const std::uint32_t size = read_le32(b, 14), offset = read_le32(b, 18);
        ASSERT_EQ(offset + size, b.size());
        ASSERT_EQ(std::memcmp(&b[offset], "\x89PNG", 4), 0);
        auto png = load_image_from_bytes(std::span(b).subspan(offset, size), "icon.png");
        ASSERT_TRUE(png.ok());
        ASSERT_EQ(png->width, 256u);
        ASSERT_EQ(png->height, 256u);
        ASSERT_EQ(png->layout, PixelLayout::Rgba8);
        // The opaque area is exactly the fitted picture at its place.
        std::uint32_t min_x = 256, min_y = 256, max_x = 0, max_y = 0;
        // Without an opaque pixel the minima would stay at 256 and fail the checks below. The
        // maxima are inclusive, hence the + 1 there.
        for (std::uint32_t y = 0; y < 256; ++y)
            for (std::uint32_t x = 0; x < 256; ++x)
                if (png->row(y)[x * 4 + 3] != 0)
                    min_x = std::min(min_x, x), min_y = std::min(min_y, y), max_x = std::max(max_x, x),
                    max_y = std::max(max_y, y);
        EXPECT_EQ(min_x, c.left) << c.w << "x" << c.h;
        EXPECT_EQ(min_y, c.top) << c.w << "x" << c.h;
        EXPECT_EQ(max_x - min_x + 1, c.fitted_w) << c.w << "x" << c.h;
        EXPECT_EQ(max_y - min_y + 1, c.fitted_h) << c.w << "x" << c.h;
        // A flat colour must stay exact even in the corner, where mixing with the transparent
        // surround would show.
        EXPECT_EQ(pixel(*png, c.left, c.top), (std::vector<int>{200, 200, 200, 255}));
    }
    // Our own ICO reader agrees.
    auto reread = load_image_from_bytes(encode_ico_256_bytes(make_picture(3, 3, PixelLayout::Rgb8)).value(), "i.ico");
    ASSERT_TRUE(reread.ok());
    EXPECT_EQ(reread->width, 256u);
}

TEST(PngEncoder, KeepsLayoutAndRefusesFloat) {
    struct Case {
        PixelLayout layout;
        int depth, colour_type;
    };
    const Case cases[] = {{PixelLayout::Rgba16, 16, 6},
                          {PixelLayout::Grey16, 16, 0},
                          {PixelLayout::GreyAlpha8, 8, 4},
                          {PixelLayout::Rgb8, 8, 2}};
    for (const auto& c : cases) {
        const Picture p = gradient_picture(5, 3, c.layout);
        auto png = encode_png_bytes(p);
        ASSERT_TRUE(png.ok());
        // Eight signature bytes, the chunk's length and type, then width and height put the depth
        // at byte 24 and the colour type at 25.
        EXPECT_EQ((*png)[24], c.depth);
        EXPECT_EQ((*png)[25], c.colour_type);
        // No text or time chunks: IHDR, IDAT ..., IEND only.
        for (std::size_t pos = 8; pos + 8 <= png->size();) {
            const std::string type(reinterpret_cast<const char*>(&(*png)[pos + 4]), 4);
            EXPECT_TRUE(type == "IHDR" || type == "IDAT" || type == "IEND") << type;
            // The length counts the payload alone; 12 more bytes cover the length, type and
            // checksum fields.
            pos += 12 + read_be32(*png, pos);
        }
        auto back = load_image_from_bytes(*png, "p.png");
        ASSERT_TRUE(back.ok());
        EXPECT_EQ(back->samples, p.samples);
    }
    // PNG has no floating-point samples, and the encoder must refuse rather than reduce the
    // picture silently.
    EXPECT_FALSE(encode_png_bytes(gradient_picture(2, 2, PixelLayout::RgbF32)).ok());
}

TEST(OtherEncoders, TiffAndAvifReadBack) {
    for (PixelLayout layout : {PixelLayout::Grey8, PixelLayout::Rgba8, PixelLayout::Rgb16, PixelLayout::RgbF32}) {
        const Picture p = gradient_picture(13, 6, layout);
        auto tiff = encode_tiff_bytes(p);
        ASSERT_TRUE(tiff.ok()) << tiff.error();
        auto back = load_image_from_bytes(*tiff, "t.tiff");
        ASSERT_TRUE(back.ok()) << layout_info(layout).name;
        EXPECT_EQ(back->layout, layout);
        EXPECT_EQ(back->samples, p.samples) << layout_info(layout).name;
    }
    auto avif = encode_avif_bytes(gradient_picture(8, 8, PixelLayout::Rgba16));
    ASSERT_TRUE(avif.ok()) << avif.error();
    // A four-byte box size comes first, then the box type ftyp and the brand avif.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(avif->data()) + 4, 8), "ftypavif");
}

TEST(ImageTargets, LabelsPickEncoderAndExtension) {
    const Picture p = gradient_picture(4, 4, PixelLayout::Rgb8);
    const std::pair<std::string, std::string> known[] = {{"jpg", "jpg"}, {"Jpg", "jpg"},   {"WEBP", "webp"},
                                                         {"png", "png"}, {"TIFF", "tiff"}, {"bmp", "bmp"},
                                                         {"ico", "ico"}, {"avif", "avif"}, {"PDF", "pdf"}};
    for (const auto& [label, ext] : known) {
        auto encoded = encode_image_for_target(p, label);
        ASSERT_TRUE(encoded.ok()) << label << ": " << encoded.error();
        EXPECT_EQ(encoded->extension, ext);
        EXPECT_FALSE(encoded->bytes.empty());
    }
    // JPEG is not a label although jpg is, and the message repeats the label in the caller's own
    // case.
    EXPECT_EQ(encode_image_for_target(p, "JPEG").error(), "unknown format JPEG");
    EXPECT_EQ(encode_image_for_target(p, "gif").error(), "unknown format gif");
}

TEST(ImageTargets, ConvertsAFileBesideItsSource) {
    testing::TempDir dir;
    testing::write_bytes(dir / "Shot.png", encode_png_bytes(gradient_picture(10, 10, PixelLayout::Grey16)).value());
    auto out = convert_image_file(dir / "Shot.png", "webp");
    ASSERT_TRUE(out.ok()) << out.error();
    EXPECT_EQ(out->filename(), "Shot.webp");
    auto loaded = load_image_any(*out);
    ASSERT_TRUE(loaded.ok());
    EXPECT_EQ(loaded->width, 10u);
    EXPECT_EQ(convert_image_file(dir / "Shot.png", "JPEG").error(), "unknown format JPEG");
    // rfind at position 0 tests for a prefix, so the reason after it is left open.
    EXPECT_EQ(convert_image_file(dir / "none.png", "PNG").error().rfind("Couldn't read none.png: ", 0), 0u);
}

TEST(JpegEncoder, RowByRowGivesTurboJpegsBytes) {
    // The row-by-row encoder must write what TurboJPEG's whole-picture call wrote before it.
    const Picture p = gradient_picture(53, 37, PixelLayout::Rgb8);
    // Neither 53 nor 37 is a multiple of 8, so the last blocks are partial and their padding has
    // to match too.
    for (int quality : {40, 90, 96}) {
        tjhandle tj = tjInitCompress();
        // A null buffer lets TurboJPEG allocate the output, which must go back through tjFree,
        // after the copy into expected.
        unsigned char* out = nullptr;
        unsigned long size = 0;
        ASSERT_EQ(tjCompress2(tj, p.samples.data(), int(p.width), int(p.row_bytes()), int(p.height), TJPF_RGB, &out,
                              &size, TJSAMP_444, quality, 0),
                  0);
        const std::vector<std::uint8_t> expected(out, out + size);
        tjFree(out);
        tjDestroy(tj);
        EXPECT_EQ(encode_jpeg_bytes(p, std::uint8_t(quality)).value(), expected) << quality;
    }
}

}  // namespace
}  // namespace corvalind

namespace corvalind {
namespace {

// Alpha fully opaque in rows [0, rows): strips without transparency beside strips with it.
void make_rows_opaque(Picture& p, std::uint32_t rows) {
    // The last channel is taken to be alpha, so the caller must check has_alpha first, and rows
    // must not exceed the height.
    const auto& info = layout_info(p.layout);
    const std::size_t sample = bytes_per_sample(p.layout);
    for (std::uint32_t y = 0; y < rows; ++y)
        for (std::uint32_t x = 0; x < p.width; ++x) {
            // Counts samples up to the pixel's last channel, then scales to bytes: for RgbaF32 at
            // x = 1, (1 × 4 + 3) × 4 = 28.
            std::uint8_t* a = p.row(y) + (std::size_t(x) * info.channels + info.channels - 1) * sample;
            if (info.sample == SampleType::F32) {
                const float one = 1.0f;
                std::memcpy(a, &one, 4);
            } else {
                // All bits set is the largest value at 8 and at 16 bits, whatever the byte order.
                std::memset(a, 0xFF, sample);
            }
        }
}

TEST(WebpEncoder, LayoutsImportedInStripsEncodeAsTheirConvertedCopy) {
    // Odd sizes: the last strip and the last chroma column are partial.
    struct Case {
        PixelLayout layout;
        std::uint32_t opaque_rows;
    };
    // A count of 203 equals the height, so the whole picture is opaque; 70 and 101 put the change
    // inside the picture.
    const Case cases[] = {{PixelLayout::Grey8, 0},        {PixelLayout::GreyAlpha8, 0}, {PixelLayout::GreyAlpha8, 70},
                          {PixelLayout::GreyAlpha8, 203}, {PixelLayout::Rgb16, 0},      {PixelLayout::RgbaF32, 0},
                          {PixelLayout::RgbaF32, 101},    {PixelLayout::Rgba8, 70}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(layout_info(c.layout).name) + " opaque rows " + std::to_string(c.opaque_rows));
        Picture p = gradient_picture(37, 203, c.layout);
        if (has_alpha(c.layout)) make_rows_opaque(p, c.opaque_rows);

        const auto lossy = encode_webp_lossy_bytes(p, 85);
        const auto lossy_copy = encode_webp_lossy_bytes(to_8bit_colour(p), 85);
        ASSERT_TRUE(lossy.ok() && lossy_copy.ok());
        EXPECT_EQ(*lossy, *lossy_copy);

        const auto lossless = encode_webp_lossless_bytes(p);
        const auto lossless_copy = encode_webp_lossless_bytes(convert_picture(p, PixelLayout::Rgba8));
        ASSERT_TRUE(lossless.ok() && lossless_copy.ok());
        EXPECT_EQ(*lossless, *lossless_copy);
        auto back = load_image_from_bytes(*lossless, "a.webp");
        ASSERT_TRUE(back.ok());
        // The expected samples pass through Rgba8 first, like the lossless copy, and only then
        // into the layout the loader chose, which need not be the same.
        EXPECT_EQ(back->samples, convert_picture(convert_picture(p, PixelLayout::Rgba8), back->layout).samples);
    }
}
}  // namespace
}  // namespace corvalind
