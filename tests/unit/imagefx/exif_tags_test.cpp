/*
 * Checks the EXIF edit from the form's JSON to the bytes written for JPEG and TIFF files. TagRun
 * writes a source, reserves an empty output and runs the edit; the result is then read by
 * exiftool, tiffinfo, the image loader or read_exif_structure. Sources range from plain encodings
 * to blocks laid out byte by byte, where a single offset or count decides the outcome. The
 * refusals that look at the output expect it still empty. A damaged structure is treated in two
 * ways: as a TIFF it is refused, inside a JPEG it is replaced by a new block with just the edits.
 */
#include "imagefx/exif_tags.hpp"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <map>
#include <optional>

#include "../convert/picture_fixtures.hpp"
#include "convert/image_encoders.hpp"
#include "convert/image_load.hpp"
#include "imagefx/hand_tiff.hpp"
#include "imagefx/metadata_fixtures.hpp"
#include "support/shell_command.hpp"
#include "support/temp_dir.hpp"

namespace corvalind {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using testing::Bytes;
using testing::bytes_of;
using testing::concat;
using testing::HandEntry;
using testing::HandTiff;
using testing::jpeg_segment;
using testing::k_shared_fields;
using testing::k_shared_value;
using testing::put_ifd;
using testing::shared_values_region;
using testing::shared_values_tiff;

// One value for each field of the form. Three of them land in the main directory and the comment
// in the Exif directory, so an edit with these has to write both.
const json k_four = {
    {"title", "A title"}, {"artist", "Ann Artist"}, {"comment", "Some words"}, {"copyright", "(c) Ann"}};

// exiftool's reading of a file, one "[Group] Tag: value" line per field.
std::string exiftool_listing(const fs::path& file, const std::string& options = "-a -G1 -s") {
    // Error output is merged in, so when exiftool itself fails its message shows up in the failed
    // expectation.
    return testing::run_capture("exiftool " + options + " " + testing::quoted(file) + " 2>&1");
}

// The bare value of one tag, empty when the file lacks it. The tag goes into the command unquoted
// after a dash, so "b -ThumbnailImage" becomes the two options -b and -ThumbnailImage and returns
// the raw thumbnail bytes.
std::string exiftool_value(const fs::path& file, const std::string& tag) {
    std::string v = testing::run_capture("exiftool -s3 -" + tag + " " + testing::quoted(file) + " 2>/dev/null");
    while (!v.empty() && v.back() == '\n') v.pop_back();
    return v;
}

// The offsets of every APP1 "Exif" segment before the scan, and where the scan starts.
struct JpegLayout {
    std::vector<std::size_t> exif_segments;
    // Stays 0 when the walk meets no scan.
    std::size_t scan = 0;
};

// Walks the segments after the two start bytes. A segment's length is big-endian and counts its
// own two bytes but not the marker's two, hence the step of n + 2: a segment at 2 with length 16
// is followed by one at 20.
JpegLayout jpeg_layout(const Bytes& b) {
    JpegLayout l;
    for (std::size_t p = 2; p + 4 <= b.size();) {
        // 0xDA starts the scan. Compressed data follows it, not segments with lengths, so the walk
        // has to end here.
        if (b[p + 1] == 0xDA) return l.scan = p, l;
        const std::size_t n = std::size_t(b[p + 2]) << 8 | b[p + 3];
        // XMP also travels in 0xE1 segments, so the six-byte name decides. The explicit length 6
        // keeps the two zero bytes, which a plain string literal would lose.
        if (b[p + 1] == 0xE1 &&
            std::string(b.begin() + long(p) + 4, b.begin() + long(p) + 10) == std::string("Exif\0\0", 6))
            l.exif_segments.push_back(p);
        p += n + 2;
    }
    return l;
}

// One temporary directory with the sources and the outputs. Unless told otherwise, successive
// edits in a test write to the same file "out".
struct TagRun {
    testing::TempDir dir;

    fs::path write(const std::string& name, const Bytes& bytes) {
        testing::write_bytes(dir / name, bytes);
        return dir / name;
    }
    // The output is reserved beforehand, as the tool job does: an empty file.
    Status edit(const fs::path& source, const json& params, const std::string& out = "out") {
        // Emptying the output first also means that a refused edit can't be mistaken for the
        // success of the edit before it.
        dir.write(out, "");
        return edit_image_exif_tags(source, dir / out, params);
    }
    fs::path out(const std::string& name = "out") const { return dir / name; }
};

// The same size gives the same picture and bytes, so a test can compare against a source it builds
// twice. The tests use it as a JPEG without EXIF.
Bytes plain_jpeg(std::uint32_t w = 32, std::uint32_t h = 24) {
    return encode_jpeg_bytes(testing::gradient_picture(w, h, PixelLayout::Rgb8), 90).value();
}

TEST(ExifTags, FormKeysBecomeTrimmedEditsOnePerField) {
    // Each key tries one rule: names match in any case, an ideographic or no-break space is
    // trimmed like a plain one, a value left blank is no edit, a number is not taken as text, and
    // an unknown key is ignored. Upper-case letters sort before lower-case ones, so USERCOMMENT
    // comes before comment and loses to it.
    const json params = {{"Title", "  Sunset\u3000"},
                         {"description", "older"},
                         {"artist", " \u00a0 "},
                         {"comment", "c"},
                         {"copyright", 5},
                         {"rating", "5"},
                         {"USERCOMMENT", "later"}};
    const auto edits = exif_edits_from_params(params);
    std::vector<std::tuple<std::uint16_t, ExifDirectory, std::string>> got;
    for (const auto& e : edits) got.emplace_back(e.tag, e.directory, e.value);
    // Sorted keys: Title, USERCOMMENT, artist, comment, copyright, description …; of two keys for one field the
    // later one wins.
    const std::vector<std::tuple<std::uint16_t, ExifDirectory, std::string>> want = {
        {0x010E, ExifDirectory::Image, "older"}, {0x9286, ExifDirectory::Exif, "c"}};
    EXPECT_EQ(got, want);
    // Parameters that aren't an object give no edits instead of an exception.
    EXPECT_TRUE(exif_edits_from_params(json::array({"title"})).empty());
}

TEST(ExifTags, JpegWithoutExifGetsOneBigEndianBlockAfterItsApp0) {
    TagRun run;
    const Bytes source = plain_jpeg();
    ASSERT_TRUE(run.edit(run.write("photo.JPG", source), k_four));
    const Bytes out = testing::read_bytes(run.out());
    const JpegLayout layout = jpeg_layout(out);
    ASSERT_EQ(layout.exif_segments.size(), 1u);
    // Two start bytes and two marker bytes come before the length at 4, so an APP0 segment ends at
    // 4 plus its length: with length 16 the new block belongs at 20. Without APP0 it goes straight
    // after the start bytes.
    const std::size_t app0_end = source[3] == 0xE0 ? 4 + (std::size_t(source[4]) << 8 | source[5]) : 2;
    EXPECT_EQ(layout.exif_segments[0], app0_end);
    // The TIFF header begins 10 bytes into the segment, after marker (2), length (2) and the Exif
    // name (6). Its first letter gives the byte order, M for big-endian.
    EXPECT_EQ(out[layout.exif_segments[0] + 10], 'M');
    // From the scan on, the bytes must be the source's own, which shows that the picture was not
    // compressed again.
    EXPECT_EQ(Bytes(out.begin() + long(layout.scan), out.end()),
              Bytes(source.begin() + long(jpeg_layout(source).scan), source.end()));

    const std::string listing = exiftool_listing(run.out());
    // exiftool pads these columns to a fixed width, so the spaces in the expected lines are part
    // of the match.
    for (const char* line : {"[IFD0]          ImageDescription                : A title",
                             "[IFD0]          Artist                          : Ann Artist",
                             "[IFD0]          Copyright                       : (c) Ann",
                             "[ExifIFD]       UserComment                     : Some words"})
        EXPECT_NE(listing.find(line), std::string::npos) << line << "\n" << listing;
    const std::string warnings = exiftool_listing(run.out(), "-a -warning");
    EXPECT_EQ(warnings.find("Warning"), std::string::npos) << warnings;
}

// UserComment carries its character code: ASCII, or UTF-16 in the byte order of the structure it lands in.
TEST(ExifTags, UserCommentCarriesItsCharacterCodeInTheFilesByteOrder) {
    struct Case {
        const char* name;
        const char* order;  // exiftool's ExifByteOrder for the source, none for a JPEG without EXIF
        std::string comment;
        // The eight-byte code plus the first four bytes of text. "Ca" in UTF-16 is 00 43 00 61 in
        // big-endian order and 43 00 61 00 in little-endian. The length 12 is spelled out because
        // the zero bytes would otherwise end the string early.
        std::string code;  // the value's first bytes
    };
    const Case cases[] = {
        {"ascii.jpg", nullptr, "Some words", std::string("ASCII\0\0\0Some", 12)},
        {"big.jpg", nullptr, "Caf\u00e9 \u6771\u4eac \U0001F600", std::string("UNICODE\0\0C\0a", 12)},
        {"little.jpg", "Little-endian", "Caf\u00e9 \u6771\u4eac \U0001F600", std::string("UNICODE\0C\0a\0", 12)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TagRun run;
        const fs::path source = run.write(c.name, plain_jpeg());
        if (c.order) {
            int status = 0;
            // Lets exiftool create the EXIF block in the wanted byte order; the Make field gives
            // it something to store there. The edit must then follow that order instead of the
            // big-endian one it picks for a new block.
            testing::run_capture("exiftool -q -overwrite_original -ExifByteOrder=" + std::string(c.order) +
                                     " -Make=Maker " + testing::quoted(source),
                                 &status);
            ASSERT_EQ(status, 0);
        }
        ASSERT_TRUE(run.edit(source, json{{"comment", c.comment}}, "tagged.jpg"));
        const fs::path out = run.out("tagged.jpg");
        EXPECT_EQ(exiftool_value(out, "UserComment"), c.comment);
        const Bytes bytes = testing::read_bytes(out);
        const std::string text(bytes.begin(), bytes.end());
        EXPECT_NE(text.find(c.code), std::string::npos);
        // With -validate exiftool also reports values that break the EXIF rules, so the field's
        // name must not turn up in its warnings.
        const std::string validation = exiftool_listing(out, "-validate -warning -a");
        EXPECT_EQ(validation.find("UserComment"), std::string::npos) << validation;
    }
}

// Metadata written by exiftool: little-endian EXIF with a thumbnail, XMP beside it.
TEST(ExifTags, ExistingLittleEndianExifKeepsItsOrderFieldsAndThumbnail) {
    TagRun run;
    const fs::path source = run.write("cam.jpg", plain_jpeg(64, 48));
    testing::write_bytes(run.dir / "thumb.jpg", plain_jpeg(16, 12));
    int status = 0;
    testing::run_capture(
        "exiftool -q -overwrite_original -ExifByteOrder=Little-endian -Make=Maker -Model=M1 "
        "-ImageDescription=old -Artist=Kept -DateTimeOriginal='2024:05:06 07:08:09' "
        "-GPSLatitude=10.5 -GPSLatitudeRef=N -XMP-dc:Title=FromXmp "
        "'-ThumbnailImage<=" +
            (run.dir / "thumb.jpg").string() + "' " + testing::quoted(source),
        &status);
    ASSERT_EQ(status, 0);
    const Bytes before = testing::read_bytes(source);
    const std::string thumb_before = exiftool_value(source, "b -ThumbnailImage");
    // Two empty strings would compare equal below, so the source must be shown to have a
    // thumbnail.
    ASSERT_FALSE(thumb_before.empty());

    ASSERT_TRUE(run.edit(source, json{{"title", "new"}}, "cam Tagged.jpg"));
    const fs::path out = run.out("cam Tagged.jpg");
    const Bytes after = testing::read_bytes(out);
    // The old block is replaced, not joined by a second one. The XMP segment beside it isn't
    // counted, as its name is different.
    EXPECT_EQ(jpeg_layout(after).exif_segments.size(), 1u);
    EXPECT_EQ(after[jpeg_layout(after).exif_segments[0] + 10], 'I');
    EXPECT_EQ(Bytes(after.begin() + long(jpeg_layout(after).scan), after.end()),
              Bytes(before.begin() + long(jpeg_layout(before).scan), before.end()));
    // ImageDescription is the one field expected to change, from old to new; the others must come
    // through an edit that doesn't mention them.
    const std::pair<const char*, const char*> kept[] = {
        {"ExifByteOrder", "Little-endian (Intel, II)"},
        {"Make", "Maker"},
        {"Model", "M1"},
        {"Artist", "Kept"},
        {"ImageDescription", "new"},
        {"DateTimeOriginal", "2024:05:06 07:08:09"},
        {"GPSLatitudeRef", "North"},
        {"XMP-dc:Title", "FromXmp"},
    };
    for (const auto& [tag, value] : kept) EXPECT_EQ(exiftool_value(out, tag), value) << tag;
    // The thumbnail is reached through an offset inside the block, so rewriting the directories
    // must keep that offset and the bytes together.
    EXPECT_EQ(exiftool_value(out, "b -ThumbnailImage"), thumb_before);
    const std::string warnings = exiftool_listing(out, "-a -warning");
    EXPECT_EQ(warnings.find("Warning"), std::string::npos) << warnings;
}

TEST(ExifTags, TiffIsRewrittenWithItsPixelsAndPassesTiffinfo) {
    TagRun run;
    const Picture picture = testing::gradient_picture(40, 30, PixelLayout::Rgb8);
    const fs::path source = run.write("scan.tif", encode_tiff_bytes(picture).value());
    ASSERT_TRUE(run.edit(source, k_four, "scan Tagged.tif"));
    const fs::path out = run.out("scan Tagged.tif");
    int status = 0;
    // With -D tiffinfo also reads and decompresses the image data, so strips with wrong offsets
    // are noticed, not just bad directories.
    const std::string info = testing::run_capture("tiffinfo -D " + testing::quoted(out) + " 2>&1", &status);
    EXPECT_EQ(status, 0) << info;
    // Matches both "Error" and "error".
    EXPECT_EQ(info.find("rror"), std::string::npos) << info;
    auto back = load_image_any(out);
    ASSERT_TRUE(back) << back.error();
    EXPECT_EQ(back->samples, picture.samples);
    EXPECT_EQ(exiftool_value(out, "Artist"), "Ann Artist");
    EXPECT_EQ(exiftool_value(out, "UserComment"), "Some words");

    // Strips the writer would not carry over are refused: later pages, sub-images.
    testing::write_bytes(run.dir / "p.png", encode_png_bytes(picture).value());
    // ImageMagick makes one TIFF of three pages from the same PNG.
    ASSERT_EQ(testing::shell_status("convert " + testing::quoted(run.dir / "p.png") + " " +
                                    testing::quoted(run.dir / "p.png") + " " + testing::quoted(run.dir / "p.png") +
                                    " " + testing::quoted(run.dir / "pages.tiff")),
              0);
    const Status pages = run.edit(run.dir / "pages.tiff", k_four);
    ASSERT_FALSE(pages);
    EXPECT_EQ(pages.error(), "EXIF edit can't keep every image of this TIFF.");
    EXPECT_EQ(fs::file_size(run.out()), 0u);
}

// Trimming leaves these forms without an edit, and the source is then copied byte for byte
// whatever its name or content: all four names hold the same PNG. With real edits the name picks
// the format first and the content is checked after that, so a.png is refused as unsupported but
// c.jpg as not a JPEG.
TEST(ExifTags, BlankFormsCopyAnyFileAndOtherFormatsAreRefused) {
    TagRun run;
    const Bytes png = encode_png_bytes(testing::gradient_picture(9, 9, PixelLayout::Rgba8)).value();
    const json blank = {{"title", ""}, {"artist", "   "}, {"comment", "\t"}, {"copyright", ""}};
    for (const char* name : {"a.png", "b.webp", "c.jpg", "d"}) {
        const fs::path source = run.write(name, png);
        ASSERT_TRUE(run.edit(source, blank));
        EXPECT_EQ(testing::read_bytes(run.out()), png) << name;
    }
    const Status refused = run.edit(run.dir / "a.png", k_four);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(), "EXIF edit only supported on JPEG/TIFF.");
    const Status not_jpeg = run.edit(run.dir / "c.jpg", k_four);
    ASSERT_FALSE(not_jpeg);
    EXPECT_EQ(not_jpeg.error(), "not a JPEG");
    const Status missing = run.edit(run.dir / "gone.jpg", k_four);
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error(), "Couldn't read gone.jpg: No such file or directory (os error 2)");
}

// A little-endian EXIF block: IFD0 with one Make field, IFD1 with a thumbnail pointer pair.
Bytes exif_block_with_thumbnail(std::uint32_t thumbnail_offset, std::uint32_t thumbnail_length) {
    auto le16 = [](std::uint32_t v) {
        return Bytes{std::uint8_t(v), std::uint8_t(v >> 8)};
    };
    auto le32 = [](std::uint32_t v) {
        return Bytes{std::uint8_t(v), std::uint8_t(v >> 8), std::uint8_t(v >> 16), std::uint8_t(v >> 24)};
    };
    // A directory entry is 12 bytes. The values passed here are four bytes long, so they sit in
    // the entry itself and need no offset.
    auto entry = [&](std::uint16_t tag, std::uint16_t type, std::uint32_t count, const Bytes& value) {
        return concat({le16(tag), le16(type), le32(count), value});
    };
    return concat({bytes_of("II"), le16(42), le32(8), le16(1),
                   entry(0x010F, 2, 4, bytes_of(std::string_view("Cam\0", 4))), le32(26), le16(2),
                   entry(513, 4, 1, le32(thumbnail_offset)), entry(514, 4, 1, le32(thumbnail_length)), le32(0),
                   Bytes(8, 0xAB)});  // the eight thumbnail bytes at 56, the block 64 bytes long
}

// Offsets in the block count from its own TIFF header, not from the start of the file, so a block
// can be built apart and placed in any JPEG.
Bytes jpeg_with_exif(const Bytes& block) {
    const Bytes jpeg = plain_jpeg();
    return concat({Bytes{0xFF, 0xD8}, jpeg_segment(0xE1, concat({bytes_of(std::string_view("Exif\0\0", 6)), block})),
                   Bytes(jpeg.begin() + 2, jpeg.end())});
}

TEST(ExifTags, DamagedOrOverSizeMetadataWritesNothing) {
    TagRun run;
    // The same block with the right length succeeds, so the first failing case below is due to its
    // one extra byte.
    ASSERT_TRUE(run.edit(run.write("fine.jpg", jpeg_with_exif(exif_block_with_thumbnail(56, 8))), k_four));
    EXPECT_EQ(exiftool_value(run.out(), "Make"), "Cam");
    EXPECT_EQ(exiftool_value(run.out(), "Artist"), "Ann Artist");

    struct Case {
        std::string name;
        Bytes source;
        json params;
        std::string failure;
    };
    // The thumbnail case claims 56 + 9 = 65 bytes of a 64-byte block. The size limit comes from
    // the segment's 16-bit length: 65535 less its own two bytes and the six of the Exif name
    // leaves 65527.
    const Case cases[] = {
        {"thumbnail past the block", jpeg_with_exif(exif_block_with_thumbnail(56, 9)), k_four,
         "damaged metadata offsets"},
        {"block over 65527 bytes", plain_jpeg(), json{{"title", std::string(65600, 'x')}}, "metadata is too large"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Status edited = run.edit(run.write("bad.jpg", c.source), c.params);
        ASSERT_FALSE(edited);
        EXPECT_EQ(edited.error(), c.failure);
        EXPECT_EQ(fs::file_size(run.out()), 0u);
    }
}

// Hand-made structures that a reader must refuse without reading outside the buffer or looping.
TEST(ExifTags, MalformedTiffStructuresGiveATextAndJpegsDropThem) {
    // Takes ints so that letters and numbers can stand in one list.
    auto be = [](std::initializer_list<int> bytes) {
        Bytes out;
        for (int b : bytes) out.push_back(std::uint8_t(b));
        return out;
    };
    // Big-endian header with the first directory at 8, right behind it.
    const Bytes header = be({'M', 'M', 0, 42, 0, 0, 0, 8});
    // A whole Artist entry. Its three bytes "AB" and zero fit in the value part, so it needs
    // nothing outside the directory.
    const Bytes artist = be({0x01, 0x3B, 0, 2, 0, 0, 0, 3, 'A', 'B', 0, 0});
    // Each structure breaks one rule. In the loop, the next-directory offset leads back to 8,
    // where the first one starts. The value past the end claims 256 bytes from offset 20 of a
    // 26-byte file. The Exif pointer names 8, the directory that contains it. The oversized
    // directory announces 65535 entries and has one.
    const std::pair<std::string, Bytes> bad[] = {
        {"an IFD loop", concat({header, be({0, 1}), artist, be({0, 0, 0, 8})})},
        {"a next IFD past the end", concat({header, be({0, 1}), artist, be({0x7F, 0, 0, 0})})},
        {"a value past the end",
         concat({header, be({0, 1, 0x01, 0x3B, 0, 2, 0, 0, 1, 0, 0, 0, 0, 20}), be({0, 0, 0, 0})})},
        {"a zero count", concat({header, be({0, 1, 0x01, 0x3B, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0}), be({0, 0, 0, 0})})},
        {"an empty directory", concat({header, be({0, 0}), be({0, 0, 0, 0})})},
        {"an Exif pointer loop",
         concat({header, be({0, 1, 0x87, 0x69, 0, 4, 0, 0, 0, 1, 0, 0, 0, 8}), be({0, 0, 0, 0})})},
        {"directory entries past the end", concat({header, be({0xFF, 0xFF}), artist})},
        {"a bad header", be({'M', 'M', 0, 43, 0, 0, 0, 8, 0, 0})},
        // IFD1 at 20 reads the padding of IFD0's first value as its count and IFD0's second entry as its own.
        {"an IFD inside the one before it", concat({header, be({0, 3,    0x01, 0x00, 0, 3, 0, 0, 0, 1, 0, 16, 0,
                                                                1, 0x01, 0x01, 0,    4, 0, 0, 0, 1, 0, 0, 0,  16}),
                                                    Bytes(12, 0), be({0, 0, 0, 20})})},
        // The GPS directory starts inside the Exif directory, on the padding of its first value.
        {"a GPS directory inside the Exif directory",
         concat({header,
                 be({0, 2, 0x87, 0x69, 0, 4, 0, 0, 0, 1, 0, 0, 0, 38, 0x88, 0x25, 0, 4, 0, 0, 0, 1, 0, 0, 0, 50}),
                 be({0, 0, 0, 0}),
                 be({0, 2, 0xA0, 0x01, 0, 3, 0, 0, 0, 1, 0, 1, 0, 1, 0xA0, 0x02, 0, 4, 0, 0, 0, 1, 0, 0, 0, 32}),
                 be({0, 0, 0, 0})})},
    };
    TagRun run;
    for (const auto& [name, tiff] : bad) {
        SCOPED_TRACE(name);
        // The reader is tried by itself first, since the edit of a JPEG hides its refusal by
        // starting a new block.
        EXPECT_FALSE(read_exif_structure(tiff));
        const Status edited = run.edit(run.write("bad.tif", tiff), k_four);
        ASSERT_FALSE(edited);
        EXPECT_EQ(edited.error(), "not a TIFF");
        // Inside a JPEG the damaged block is replaced by one holding only the edits.
        ASSERT_TRUE(run.edit(run.write("bad.jpg", jpeg_with_exif(tiff)), json{{"artist", "New"}}));
        const std::string listing = exiftool_listing(run.out());
        EXPECT_NE(listing.find("[IFD0]          Artist                          : New"), std::string::npos) << listing;
        // The damaged block must be gone, not left beside the new one.
        EXPECT_EQ(jpeg_layout(testing::read_bytes(run.out())).exif_segments.size(), 1u);
    }
}

// Writes each value low byte first in the given number of bytes: 40 and 2 at width 2 become 28 00
// 02 00.
Bytes le_values(std::initializer_list<std::uint32_t> values, int width) {
    Bytes out;
    for (std::uint32_t v : values)
        for (int i = 0; i < width; ++i) out.push_back(std::uint8_t(v >> (8 * i)));
    return out;
}

// Text with its closing zero, padded with more zeros up to size. ascii("Canon") is 6 bytes, and
// "Canon EOS 5D" at size 32 has 20 zeros after its 12 letters. A size too small for the text is
// raised, never cut.
Bytes ascii(const std::string& text, std::size_t size = 0) {
    Bytes out = bytes_of(text);
    out.resize(std::max(size, text.size() + 1), 0);
    return out;
}

// The pointers lead into s.fields, so they hold only while the structure lives and its list is
// unchanged. They keep the list's order, on which the pairing by index in the shared-value test
// depends.
std::vector<const ExifField*> fields_with_tag(const ExifStructure& s, std::uint16_t tag) {
    std::vector<const ExifField*> out;
    for (const ExifField& f : s.fields)
        if (f.tag == tag) out.push_back(&f);
    return out;
}

Bytes field_bytes(const ExifStructure& s, const ExifField& f) {
    const auto v = exif_field_value(s, f);
    return Bytes(v.begin(), v.end());
}

TEST(ExifTags, SharedAndOverlappingValuesAreWrittenOnce) {
    TagRun run;
    const Bytes source = shared_values_tiff();
    ASSERT_TRUE(run.edit(run.write("shared.tif", source), json{{"title", "Shared"}}));
    const Bytes out = testing::read_bytes(run.out());
    // Many fields of the source point at the same or overlapping bytes. Writing a copy for each
    // field would make the output grow far beyond this margin.
    EXPECT_LT(out.size(), source.size() + 4096);

    auto back = read_exif_structure(out);
    ASSERT_TRUE(back) << back.error();
    const Bytes region = shared_values_region();
    const Bytes whole(region.begin(), region.begin() + k_shared_value);
    const auto wholes = fields_with_tag(*back, 0xC001), shifted = fields_with_tag(*back, 0xC002);
    ASSERT_EQ(wholes.size(), k_shared_fields);
    ASSERT_EQ(shifted.size(), k_shared_fields);
    // Field i of the second tag starts 2 · i bytes into the region, so neighbours overlap in all
    // but two bytes. Its value has to come back from exactly that place, not from the start of the
    // region.
    for (std::uint32_t i = 0; i < k_shared_fields; ++i) {
        ASSERT_EQ(field_bytes(*back, *wholes[i]), whole) << i;
        ASSERT_EQ(field_bytes(*back, *shifted[i]),
                  Bytes(region.begin() + 2 * i, region.begin() + 2 * i + k_shared_value))
            << i;
    }
    // 273 and 279 are TIFF's strip offsets and strip byte counts. The strips share their bytes as
    // well, and each must still lead to the full data.
    auto strips = attach_source_data_blocks(*back, 0, 273, 279);
    ASSERT_TRUE(strips) << strips.error();
    ASSERT_EQ(strips->size(), k_shared_fields);
    for (const ExifDataBlock& strip : *strips) ASSERT_EQ(Bytes(strip.bytes.begin(), strip.bytes.end()), whole);
    ASSERT_EQ(fields_with_tag(*back, 0x010E).size(), 1u);
    EXPECT_EQ(field_bytes(*back, *fields_with_tag(*back, 0x010E)[0]), ascii("Shared"));
}

// A directory's field count is 16 bits: 65,537 fields would be written as 1, an unreadable file.
TEST(ExifTags, DirectoryPastSixtyFiveThousandFieldsIsRefused) {
    // n fields with the same tag and one byte of value each. The byte fits in the entry, so the
    // count of fields is the only thing that gets large.
    auto tiff_with_fields = [](std::uint32_t n) {
        HandTiff t;
        put_ifd(t, 8, std::vector<HandEntry>(n, HandEntry{0xC000, 1, 1, {7}}), 0);
        return t.b;
    };
    const json two = {{"title", "T"}, {"artist", "A"}};
    TagRun run;
    // 65535 fields plus title and artist make 65537, two more than the count can hold.
    const Status refused = run.edit(run.write("wide.tif", tiff_with_fields(65535)), two);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(), "metadata has too many fields");
    EXPECT_EQ(fs::file_size(run.out()), 0u);

    // 65533 + 2 = 65535 is the largest count that fits, so this edit must succeed. The repeated
    // tags also have to be kept one by one, not merged.
    ASSERT_TRUE(run.edit(run.write("full.tif", tiff_with_fields(65533)), two));
    auto back = read_exif_structure(testing::read_bytes(run.out()));
    ASSERT_TRUE(back) << back.error();
    EXPECT_EQ(back->fields.size(), 65535u);
    EXPECT_EQ(fields_with_tag(*back, 0x013B).size(), 1u);
}

// A little-endian EXIF block laid out as Canon cameras do: IFD0 (Make, Model, Exif pointer), the Exif directory
// (ExifVersion, MakerNote) and a maker note that is a bare directory whose out-of-line values are counted from
// the TIFF header, not from the maker note.
Bytes canon_exif_block() {
    // Fixed places leave room for what comes before them. The Exif directory takes 2 + 2 · 12 + 4
    // = 30 bytes from 100 and ends at 130, short of the maker note at 160.
    constexpr std::uint32_t k_exif = 100, k_maker_note = 160;
    HandTiff t;
    // The maker note is laid out first, because the Exif directory has to state its size and
    // put_ifd gives the end only once it is written.
    const std::size_t note_end =
        put_ifd(t, k_maker_note,
                {{0x0001, 3, 20, le_values({40, 2, 0, 3, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0}, 2)},
                 {0x0004, 3, 8, le_values({16, 0, 160, 200, 0, 0, 0, 3}, 2)},
                 {0x0006, 2, 32, ascii("Canon EOS 5D", 32)},
                 {0x0007, 2, 24, ascii("Firmware Version 1.1.1", 24)},
                 {0x0009, 2, 32, ascii("Ann Owner", 32)},
                 {0x000C, 4, 1, le_values({0x0BADF00D}, 4)},
                 {0x0010, 4, 1, le_values({0x80000213}, 4)}},
                0);
    const std::uint32_t note_size = std::uint32_t(note_end - k_maker_note);
    // The MakerNote entry brings no bytes of its own. It points at 160, where the note already
    // lies, so the note's inner offsets agree with its real place.
    put_ifd(t, k_exif, {{0x9000, 7, 4, bytes_of("0221")}, {0x927C, 7, note_size, {}, k_maker_note}}, 0);
    const std::size_t ifd0_end = put_ifd(t, 8,
                                         {{0x010F, 2, 6, ascii("Canon")},
                                          {0x0110, 2, 13, ascii("Canon EOS 5D")},
                                          {0x8769, 4, 1, le_values({k_exif}, 4)}},
                                         0);
    // IFD0 and its two strings must end before the Exif directory, or the two would overwrite each
    // other. The directory itself takes 2 + 3 · 12 + 4 = 50 bytes from 8, and the strings follow.
    EXPECT_LE(ifd0_end, k_exif);
    return t.b;
}

// exiftool's maker-note fields of a file: group:tag → value.
std::map<std::string, std::string> exiftool_maker_note(const fs::path& file) {
    // Parsing is told not to throw: output that isn't JSON gives a discarded value, which is no
    // array, so the map comes back empty.
    const json listing =
        json::parse(testing::run_capture("exiftool -j -G1 -a " + testing::quoted(file)), nullptr, false);
    std::map<std::string, std::string> fields;
    if (!listing.is_array() || listing.empty()) return fields;
    // Values are kept as JSON text, so strings carry their quotes in comparisons. Keys outside the
    // Canon groups are left out, because the edit may change those.
    for (const auto& [key, value] : listing[0].items())
        if (key.rfind("Canon", 0) == 0) fields[key] = value.dump();
    return fields;
}

// The maker note stays where it was in the TIFF block, so that its offsets still point at its values: before,
// it moved and exiftool read 13 of a Canon camera's 73 maker-note fields, with garbage values.
TEST(ExifTags, MakerNoteKeepsItsOffsetsReadable) {
    if (testing::shell_status("command -v exiftool >/dev/null 2>&1") != 0) GTEST_SKIP() << "exiftool is not installed";
    TagRun run;
    const fs::path source = run.write("IMG_0001.jpg", jpeg_with_exif(canon_exif_block()));
    const auto before = exiftool_maker_note(source);
    // The later checks compare whole maps, and two empty ones would be equal. This makes sure that
    // exiftool understood the note before the edit.
    ASSERT_GE(before.size(), 8u);
    EXPECT_EQ(before.at("Canon:OwnerName"), "\"Ann Owner\"");
    EXPECT_EQ(before.at("Canon:CanonFirmwareVersion"), "\"Firmware Version 1.1.1\"");
    // A short edit leaves room before the maker note, a long one lays the new fields out after it.
    for (const json& params : {json{{"title", "Kept"}}, json{{"title", std::string(600, 'k')}, {"artist", "Ann"}}}) {
        ASSERT_TRUE(run.edit(source, params));
        // Any offset that no longer reaches its value would change or drop an entry, so the
        // complete map is compared, not a few chosen tags.
        EXPECT_EQ(exiftool_maker_note(run.out()), before) << params.dump().substr(0, 40);
        EXPECT_EQ(exiftool_value(run.out(), "Model"), "Canon EOS 5D");
        const std::string warnings = exiftool_listing(run.out(), "-a -warning");
        EXPECT_EQ(warnings.find("Warning"), std::string::npos) << warnings;
    }
}

}  // namespace
}  // namespace corvalind
