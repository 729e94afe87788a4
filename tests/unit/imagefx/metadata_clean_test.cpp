/*
 * Removing metadata is tested on two levels. The JPEG and PNG passes take bytes and answer which
 * ranges of them to keep, and the tests join those ranges and compare them with the expected file
 * byte for byte. The full clean takes a file on disk and either keeps ranges or encodes the
 * picture again, as it must when an orientation has to be turned into pixels. Sources are put
 * together from real encoder output with extra segments or chunks in between, so the expected
 * result is the same parts without the extras.
 */
#include "imagefx/metadata_clean.hpp"

#include <gtest/gtest.h>

#include "../convert/picture_fixtures.hpp"
#include "convert/image_encoders.hpp"
#include "convert/image_load.hpp"
#include "convert/orientation.hpp"
#include "imagefx/metadata_fixtures.hpp"
#include "support/temp_dir.hpp"

namespace corvalind {
namespace {

namespace fs = std::filesystem;
using testing::Bytes;
using testing::bytes_of;
using testing::concat;
using testing::jpeg_segment;
using testing::png_chunk;

const Bytes k_soi{0xFF, 0xD8};

// What the passes keep of the source, as the file they write.
Bytes gathered(const Bytes& source, const std::optional<std::vector<ByteRange>>& kept) {
    // The ranges are offsets into this very source and are copied in their order. A refused source
    // has no ranges and gives empty bytes.
    Bytes out;
    if (kept)
        for (const ByteRange& r : *kept)
            out.insert(out.end(), source.begin() + long(r.offset), source.begin() + long(r.offset + r.length));
    return out;
}

Bytes output_of(const CleanedPicture& picture) { return gathered(picture.bytes, picture.kept); }

// A real JPEG cut after SOI into its APP0 (made when the encoder wrote none) and the rest up to EOI.
struct JpegParts {
    Bytes app0, rest;
};

// The picture is the gradient at quality 90, so calls with the same size give parts that fit
// together.
JpegParts encoded_jpeg_parts(std::uint32_t w, std::uint32_t h) {
    const Bytes jpeg = encode_jpeg_bytes(testing::gradient_picture(w, h, PixelLayout::Rgb8), 90).value();
    Bytes body(jpeg.begin() + 2, jpeg.end());
    if (body[1] == 0xE0) {
        // The big-endian length counts its own two bytes but not the FF E0 before it, so the whole
        // segment takes n + 2 bytes.
        const std::size_t n = std::size_t(body[2]) << 8 | body[3];
        return {Bytes(body.begin(), body.begin() + long(n + 2)), Bytes(body.begin() + long(n + 2), body.end())};
    }
    // The explicit 14 keeps the zero bytes of the payload; a plain literal would end at the first
    // one.
    return {jpeg_segment(0xE0, bytes_of(std::string_view("JFIF\0\1\1\0\0\1\0\1\0\0", 14))), body};
}

TEST(MetadataClean, JpegKeepsPictureSegmentsByteForByteAndDropsTheRest) {
    const JpegParts parts = encoded_jpeg_parts(24, 16);
    // The profile and the MPF block below share the marker E2, but only the profile may stay, so
    // the marker alone cannot decide.
    const Bytes icc = jpeg_segment(0xE2, bytes_of(std::string_view("ICC_PROFILE\0\1\1profile-bytes", 27)));
    const Bytes secondary = encode_jpeg_bytes(testing::gradient_picture(8, 8, PixelLayout::Rgb8), 50).value();
    const Bytes source = concat({
        k_soi,
        parts.app0,
        jpeg_segment(0xE1, testing::exif_app1_payload(1)),
        jpeg_segment(0xE1, bytes_of("http://ns.adobe.com/xap/1.0/\0<x:xmpmeta/>")),
        icc,
        jpeg_segment(0xE2, bytes_of(std::string_view("MPF\0MM\0*\0\0\0\x08", 12))),
        jpeg_segment(0xEB, bytes_of("JP\0\0jumb c2pa manifest")),
        jpeg_segment(0xED, bytes_of("Photoshop 3.0\08BIM iptc")),
        jpeg_segment(0xFE, bytes_of("a comment")),
        parts.rest,
        secondary,
        bytes_of("TRAILER"),
    });
    const auto kept = strip_jpeg_metadata(source);
    ASSERT_TRUE(kept);
    // The second JPEG and the trailer stand after the first EOI and go too, although the second
    // one is a whole picture in itself.
    EXPECT_EQ(gathered(source, kept), concat({k_soi, parts.app0, icc, parts.rest}));
}

// Entropy data holds stuffed FF 00 and restart markers; tables and metadata may stand between progressive scans.
TEST(MetadataClean, JpegWalksEveryScanToTheEndOfThePrimaryImage) {
    // Frame, table and scan payloads are filler, so the pass has to find its way by markers and
    // lengths without decoding.
    const Bytes frame = jpeg_segment(0xC2, Bytes(15, 1));
    const Bytes tables = jpeg_segment(0xC4, Bytes(20, 2));
    // Neither FF 00 nor FF D0 has a length after it. Taken for a segment, FF D0 would make the
    // next bytes a length and throw the walk off.
    const Bytes scan1 = concat({jpeg_segment(0xDA, Bytes(8, 3)), {0x12, 0xFF, 0x00, 0x34, 0xFF, 0xD0, 0x56}});
    const Bytes scan2 = concat({jpeg_segment(0xDA, Bytes(8, 4)), {0xFF, 0x00, 0xFF, 0xD7, 0x78}});
    const Bytes source = concat({k_soi,
                                 frame,
                                 tables,
                                 scan1,
                                 jpeg_segment(0xFE, bytes_of("between")),
                                 tables,
                                 scan2,
                                 {0xFF, 0xD9},
                                 k_soi,
                                 jpeg_segment(0xE1, bytes_of("Exif")),
                                 {0xFF, 0xD9}});
    const auto kept = strip_jpeg_metadata(source);
    ASSERT_TRUE(kept);
    // The comment between the scans goes while the repeated tables stay, since the second scan may
    // depend on them. Everything after the first EOI is left out.
    EXPECT_EQ(gathered(source, kept), concat({k_soi, frame, tables, scan1, tables, scan2, {0xFF, 0xD9}}));
}

TEST(MetadataClean, BrokenJpegStructuresAreRefusedAtEveryCut) {
    const JpegParts parts = encoded_jpeg_parts(16, 16);
    const Bytes source = concat({k_soi, parts.app0, jpeg_segment(0xFE, bytes_of("c")), parts.rest});
    // The uncut source must pass first, so that the refusals below come from the cuts. The longest
    // prefix tried lacks both bytes of the EOI.
    ASSERT_TRUE(strip_jpeg_metadata(source));
    // Without its EOI no prefix is a whole picture.
    for (std::size_t n = 0; n + 1 < source.size(); ++n)
        EXPECT_FALSE(strip_jpeg_metadata(std::span(source).first(n))) << n;
    Bytes bad_length = source;
    // The offset skips SOI, the APP0 segment and the two marker bytes of the comment. Together the
    // two bytes now give a length of 1, less than the length field itself takes.
    bad_length[parts.app0.size() + 4] = 0;  // COM length 0
    bad_length[parts.app0.size() + 5] = 1;
    EXPECT_FALSE(strip_jpeg_metadata(bad_length));
}

TEST(MetadataClean, PngDropsTextTimeExifAndManifestChunksOnBothSidesOfTheData) {
    const Bytes png = encode_png_bytes(testing::gradient_picture(20, 10, PixelLayout::Rgba8)).value();
    const auto chunks = testing::png_chunks(png);  // IHDR, IDAT …, IEND
    ASSERT_GE(chunks.size(), 3u);
    const Bytes signature(png.begin(), png.begin() + 8);
    const Bytes phys = png_chunk("pHYs", Bytes{0, 0, 11, 19, 0, 0, 11, 19, 1});
    // An encoder may split its data over several IDAT chunks, so everything between the first and
    // last chunk is gathered in order.
    Bytes idats;
    for (std::size_t i = 1; i + 1 < chunks.size(); ++i) idats = concat({idats, chunks[i]});
    const Bytes exif = png_chunk("eXIf", testing::tiff_with_orientation(1));
    const Bytes source = concat({
        signature,
        chunks.front(),
        png_chunk("tEXt", bytes_of(std::string_view("Author\0me", 9))),
        png_chunk("zTXt", bytes_of("k\0\0x")),
        phys,
        png_chunk("iTXt", bytes_of("XML:com.adobe.xmp")),
        png_chunk("tIME", Bytes(7, 1)),
        exif,
        idats,
        png_chunk("tEXt", bytes_of("late")),
        png_chunk("caBX", bytes_of("jumb")),
        exif,
        png_chunk("tIME", Bytes(7, 2)),
        chunks.back(),
        bytes_of("after the end"),
    });
    const auto kept = strip_png_metadata(source);
    ASSERT_TRUE(kept);
    // pHYs stays, although it is an ancillary chunk standing among the dropped ones; the text
    // after IEND goes.
    EXPECT_EQ(gathered(source, kept), concat({signature, chunks.front(), phys, idats, chunks.back()}));
    // No IEND in reach, or a chunk running past the end: refused.
    EXPECT_FALSE(strip_png_metadata(std::span(source).first(source.size() - 25)));
    // The 25 bytes cut off above are the 13 of the trailing text and the 12 of IEND. Here the
    // signature and IHDR take 33 bytes, so 40 ends inside the length and type of the tEXt chunk.
    EXPECT_FALSE(strip_png_metadata(std::span(source).first(40)));
}

// The file is written under the given name because the cleaning takes a path, and the name's
// extension has a say in the output format.
struct CleanRun {
    testing::TempDir dir;
    Result<CleanedPicture> clean(const std::string& name, const Bytes& bytes) {
        testing::write_bytes(dir / name, bytes);
        return clean_picture_metadata(dir / name);
    }
};

// A turned picture cannot keep its orientation tag, so its pixels are turned and it is encoded again.
TEST(MetadataClean, TurnedPicturesAreEncodedUpright) {
    CleanRun run;
    const Picture stored = testing::gradient_picture(24, 16, PixelLayout::Rgb8);
    const JpegParts parts = encoded_jpeg_parts(24, 16);
    const Bytes jpeg = concat({k_soi, parts.app0, jpeg_segment(0xE1, testing::exif_app1_payload(6)), parts.rest});
    const auto upright = load_image_from_bytes(jpeg, "t.jpg");
    ASSERT_TRUE(upright);
    // Orientation 6 is a quarter turn, so 24 × 16 must load as 16 wide; otherwise the comparisons
    // below would prove nothing.
    ASSERT_EQ(upright->width, 16u);

    auto cleaned = run.clean("photo.jpg", jpeg);
    ASSERT_TRUE(cleaned) << cleaned.error();
    EXPECT_EQ(cleaned->extension, "jpg");
    // JPEG is lossy, so the expected file starts from the decoded upright pixels, encoded at
    // quality 95, and not from the gradient.
    EXPECT_EQ(output_of(*cleaned), encode_jpeg_bytes(*upright, 95).value());
    // Orientation 1 means upright, so a viewer won't turn the pixels a second time.
    EXPECT_EQ(jpeg_exif_orientation(output_of(*cleaned)), 1);

    const Bytes png = encode_png_bytes(stored).value();
    const auto chunks = testing::png_chunks(png);
    Bytes turned_png(png.begin(), png.begin() + 8);
    turned_png = concat({turned_png, chunks.front(), png_chunk("eXIf", testing::tiff_with_orientation(6))});
    for (std::size_t i = 1; i < chunks.size(); ++i) turned_png = concat({turned_png, chunks[i]});
    cleaned = run.clean("turned.png", turned_png);
    ASSERT_TRUE(cleaned) << cleaned.error();
    EXPECT_EQ(cleaned->extension, "png");
    // PNG is lossless, so here the expected file can be made straight from the stored picture,
    // without the loader.
    EXPECT_EQ(output_of(*cleaned), encode_png_bytes(apply_orientation(stored, 6)).value());
}

TEST(MetadataClean, FormatsTakeTheirOwnEncoderAndBadInputGivesTheLoadersText) {
    CleanRun run;
    const Picture picture = testing::gradient_picture(12, 9, PixelLayout::Rgba8);
    const Bytes png = encode_png_bytes(picture).value();
    struct Case {
        std::string name;
        Bytes bytes;
        std::string extension;  // empty: fails
        std::string failure = {};
    };
    // The extension's case does not matter, as scan.TIF shows. GIF, SVG and a name without an
    // extension come out as PNG. The 12 bytes cut from cut.png are the whole IEND chunk, which
    // makes the PNG pass refuse it while the loader can still decode it.
    const Case cases[] = {
        {"scan.TIF", encode_tiff_bytes(picture).value(), "tiff"},
        {"lossy.webp", encode_webp_lossy_bytes(picture, 80).value(), "webp"},
        {"anim.gif", encode_gif_bytes(picture).value(), "png"},
        {"pic.jpg", png, "jpg"},  // a PNG under a JPEG name takes the JPEG encoder
        {"no_extension", png, "png"},
        {"vector.svg", bytes_of("<svg xmlns='http://www.w3.org/2000/svg' width='5' height='4'/>"), "png"},
        {"cut.png", Bytes(png.begin(), png.end() - 12), "png"},  // no IEND: decoded and written again
        {"text.png", bytes_of("not a picture"), "", "Couldn't read text.png: file is damaged."},
        {"text.jpeg", bytes_of("\xFF\xD8 not a picture"), "", "Couldn't read text.jpeg: file is damaged."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto cleaned = run.clean(c.name, c.bytes);
        if (c.extension.empty()) {
            ASSERT_FALSE(cleaned);
            EXPECT_EQ(cleaned.error(), c.failure);
            continue;
        }
        ASSERT_TRUE(cleaned) << cleaned.error();
        EXPECT_EQ(cleaned->extension, c.extension);
        // The name "out" has no extension, so the loader must recognise the format from the
        // cleaned bytes alone.
        const auto back = load_image_from_bytes(output_of(*cleaned), "out");
        ASSERT_TRUE(back) << back.error();
    }
    // A missing file gives the system's own text after the name, not the "file is damaged" answer.
    const auto missing = clean_picture_metadata(run.dir / "gone.png");
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error(), "Couldn't read gone.png: No such file or directory (os error 2)");
}

}  // namespace
}  // namespace corvalind
