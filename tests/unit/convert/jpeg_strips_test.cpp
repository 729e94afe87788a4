/*
 * Makes JPEGs with TurboJPEG and checks that the decoder gives TurboJPEG's pixels at full and
 * reduced size, and that converting a file gives the bytes of encoding the whole decoded picture.
 * The helpers build the awkward inputs, such as headers that end close to a 64 KiB boundary. The
 * last test damages the files or fills the disk, and expects the loader's or the system's error
 * text.
 */
#include <gtest/gtest.h>
#include <turbojpeg.h>

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <functional>

#include "base/result.hpp"
#include "convert/image_encoders.hpp"
#include "convert/image_load.hpp"
#include "convert/image_targets.hpp"
#include "convert/jpeg_recode.hpp"
#include "convert/picture_fixtures.hpp"
#include "support/folder_contents.hpp"
#include "support/temp_dir.hpp"

namespace corvalind {
namespace {

using testing::gradient_picture;

struct Source {
    std::uint32_t w, h;
    int subsampling;  // TJSAMP_*
    int pixel_format;  // TJPF_RGB, TJPF_GRAY or TJPF_CMYK (stored as inverted YCCK inks)
};

// Encodes a gradient picture at quality 85; an empty vector means TurboJPEG refused it.
std::vector<std::uint8_t> turbo_jpeg(const Source& s) {
    const int channels = tjPixelSize[s.pixel_format];
    Picture p = gradient_picture(s.w, s.h, layout_of(std::uint8_t(channels == 4 ? 4 : channels), SampleType::U8));
    tjhandle tj = tjInitCompress();
    // A null buffer of size 0 lets TurboJPEG allocate the output, which is why it is copied out
    // and given back with tjFree.
    unsigned char* out = nullptr;
    unsigned long size = 0;
    const int rc =
        tjCompress2(tj, p.samples.data(), int(s.w), 0, int(s.h), s.pixel_format, &out, &size, s.subsampling, 85, 0);
    std::vector<std::uint8_t> bytes;
    if (rc == 0) bytes.assign(out, out + size);
    tjFree(out);
    tjDestroy(tj);
    return bytes;
}

// What TurboJPEG's whole-picture call decodes, CMYK turned into RGB as our decoder turns it.
std::vector<std::uint8_t> turbo_decoded(const std::vector<std::uint8_t>& jpeg, int pixel_format, int w, int h) {
    tjhandle tj = tjInitDecompress();
    const int format = pixel_format == TJPF_GRAY ? TJPF_GRAY : pixel_format == TJPF_CMYK ? TJPF_CMYK : TJPF_RGB;
    // Asking for a w and h below the JPEG's own makes TurboJPEG scale down while decoding, which
    // gives the reference for reduced pictures.
    std::vector<std::uint8_t> out(std::size_t(w) * h * tjPixelSize[format]);
    const int rc = tjDecompress2(tj, jpeg.data(), (unsigned long)jpeg.size(), out.data(), w, 0, h, format, 0);
    // A JPEG cut short raises a warning, yet its pixels are filled in and the cut-file cases need
    // them. The code is read before tjDestroy frees the handle.
    const bool usable = rc == 0 || tjGetErrorCode(tj) == TJERR_WARNING;
    tjDestroy(tj);
    if (!usable) return {};
    if (format != TJPF_CMYK) return out;
    // The inks are inverted, so each colour is ink times black over 255, and the 127 rounds to
    // nearest: 200 with black 128 is (25600 + 127) / 255 = 100.
    std::vector<std::uint8_t> rgb;
    for (std::size_t i = 0; i < out.size(); i += 4)
        for (int c = 0; c < 3; ++c) rgb.push_back(std::uint8_t((out[i + c] * unsigned(out[i + 3]) + 127) / 255));
    return rgb;
}

// `jpeg` with APP15 segments of filler right after its SOI, `bytes` long in all (each segment at least 4).
std::vector<std::uint8_t> with_header_filler(std::vector<std::uint8_t> jpeg, std::size_t bytes) {
    std::vector<std::uint8_t> filler;
    while (bytes > 0) {
        std::size_t segment = std::min<std::size_t>(bytes, 65537);  // a length field holds 65535 at most
        // A rest of 1 to 3 bytes could not hold a marker and its length, so this segment gives
        // some up: 65539 bytes become 65535 and 4.
        if (bytes - segment > 0 && bytes - segment < 4) segment = bytes - 4;
        const std::size_t length = segment - 2;
        filler.insert(filler.end(), {0xFF, 0xEF, std::uint8_t(length >> 8), std::uint8_t(length)});
        filler.resize(filler.size() + length - 2, std::uint8_t(0xA5));
        bytes -= segment;
    }
    // The filler pushes back everything after the SOI: with 70000 bytes, an EXIF block that came
    // first now starts at offset 70002.
    jpeg.insert(jpeg.begin() + 2, filler.begin(), filler.end());
    return jpeg;
}

// Where the first scan's header ends.
std::size_t scan_header_end(const std::vector<std::uint8_t>& jpeg) {
    const std::uint8_t sos[] = {0xFF, 0xDA};
    const auto at = std::search(jpeg.begin(), jpeg.end(), std::begin(sos), std::end(sos));
    // The length is big-endian and counts its own two bytes but not the marker: a marker at 607
    // with length 12 ends at 607 + 2 + 12 = 621. The JPEG must contain a scan.
    return std::size_t(at - jpeg.begin()) + 2 + (std::size_t(at[2]) << 8 | at[3]);
}

// Sizes such as 17x3 and 37x203 leave the last blocks partly filled, while 64x128 fills its 4:2:2
// blocks exactly. Grey and CMYK bring in the other channel counts.
const Source k_sources[] = {
    {1, 1, TJSAMP_444, TJPF_RGB},    {17, 3, TJSAMP_420, TJPF_RGB},     {37, 203, TJSAMP_420, TJPF_RGB},
    {64, 128, TJSAMP_422, TJPF_RGB}, {130, 70, TJSAMP_GRAY, TJPF_GRAY}, {33, 65, TJSAMP_444, TJPF_CMYK},
};

std::string describe(const Source& s) {
    return std::to_string(s.w) + "x" + std::to_string(s.h) + " format " + std::to_string(s.pixel_format);
}

TEST(JpegDecoder, GivesTurboJpegsPixelsAtFullAndReducedScale) {
    std::vector<std::pair<Source, std::vector<std::uint8_t>>> files;
    for (const Source& s : k_sources) files.push_back({s, turbo_jpeg(s)});
    // Cut short: the rows past the cut are made up by the library, the same each time, never left unset.
    const Source cut{40, 150, TJSAMP_420, TJPF_RGB};
    files.push_back({cut, turbo_jpeg(cut)});
    files.back().second.resize(files.back().second.size() / 2);
    for (const auto& [s, jpeg] : files) {
        SCOPED_TRACE(describe(s) + " of " + std::to_string(jpeg.size()) + " bytes");
        ASSERT_FALSE(jpeg.empty());
        auto full = load_image_from_bytes(jpeg, "a.jpg");
        ASSERT_TRUE(full.ok()) << full.error();
        const auto expected_full = turbo_decoded(jpeg, s.pixel_format, int(s.w), int(s.h));
        ASSERT_EQ(full->samples.size(), expected_full.size());
        EXPECT_TRUE(std::equal(full->samples.begin(), full->samples.end(), expected_full.begin()));

        JpegFullSize size;
        // Halves round up, so 17x3 becomes 9x2 and 1x1 stays 1x1 instead of falling to zero.
        const auto half = [](std::uint32_t w, std::uint32_t h) {
            return std::pair{(w + 1) / 2, (h + 1) / 2};
        };
        DecodeResult reduced = decode_jpeg_reduced(jpeg, ImageDecodeLimits{}, half, size);
        ASSERT_TRUE(std::holds_alternative<Decoded>(reduced));
        const Picture& r = std::get<Decoded>(reduced).picture;
        EXPECT_EQ(size.width, s.w);
        // The reference is decoded at the size the decoder returned, so this compares pixels, not
        // the choice of scale.
        const auto expected = turbo_decoded(jpeg, s.pixel_format, int(r.width), int(r.height));
        ASSERT_EQ(r.samples.size(), expected.size());
        EXPECT_TRUE(std::equal(r.samples.begin(), r.samples.end(), expected.begin()));
    }
}

// JPG re-encodes the rows straight into the file, WEBP imports them into its planes: both give the bytes of
// the whole decoded picture.
TEST(JpegRecode, StripsWriteTheWholePicturesBytes) {
    testing::TempDir dir;
    std::vector<std::pair<std::string, std::vector<std::uint8_t>>> files;
    for (const Source& s : k_sources) files.push_back({describe(s), turbo_jpeg(s)});
    // Cut short: the library makes the missing rows good in both paths alike.
    auto cut = turbo_jpeg({40, 150, TJSAMP_420, TJPF_RGB});
    cut.resize(cut.size() * 3 / 5);
    files.push_back({"cut short", cut});
    files.push_back({"taller than a strip", turbo_jpeg({301, 257, TJSAMP_420, TJPF_RGB})});
    files.push_back({"wide, so strips of few rows", turbo_jpeg({1600, 37, TJSAMP_420, TJPF_RGB})});
    // The file is read a piece (64 KiB) at a time from its header on: headers past the first piece and scan
    // headers ending on either side of a piece's end take the same bytes.
    const auto plain = turbo_jpeg({301, 257, TJSAMP_420, TJPF_RGB});
    files.push_back({"a header of three pieces", with_header_filler(plain, 150000)});
    for (const int off : {-3, 0, 1, 5}) {
        // Filler moves the scan header's end by its own length. If that end was at 621, an offset
        // of -3 needs 65536 - 3 - 621 = 64912 bytes and puts it at 65533.
        const std::size_t fill = 65536 + std::size_t(off) - scan_header_end(plain);
        auto across = with_header_filler(plain, fill);
        ASSERT_EQ(scan_header_end(across), std::size_t(65536 + off));
        files.push_back({"the scan header ending at a piece's end " + std::to_string(off), across});
    }
    // Turned by its EXIF block, it is decoded whole from what was read and the rest of the file.
    files.push_back(
        {"turned, past the first piece", with_header_filler(testing::with_exif_orientation(plain, 6), 70000)});
    // These qualities have to match the ones convert_image_file uses, or the bytes compared below
    // differ.
    const std::pair<std::string, std::function<Result<EncodedBytes>(const Picture&)>> targets[] = {
        {"jpg",
         [](const Picture& p) {
             return encode_jpeg_bytes(p, 90);
         }},
        {"webp",
         [](const Picture& p) {
             return encode_webp_lossy_bytes(p, 85);
         }},
    };
    for (const auto& [target, encode] : targets)
        for (const auto& [label, bytes] : files) {
            SCOPED_TRACE(target + " from " + label);
            testing::write_bytes(dir / "src.jpg", bytes);
            std::vector<float> heard;
            auto out = convert_image_file(dir / "src.jpg", target, [&](float f) { heard.push_back(f); });
            ASSERT_TRUE(out.ok()) << out.error();
            // src.jpg is the source itself and is kept, so the JPG gets a numbered name; src.webp
            // is free.
            EXPECT_EQ(out->filename(), target == "jpg" ? "src (2).jpg" : "src.webp");
            auto whole = load_image_any(dir / "src.jpg");
            ASSERT_TRUE(whole.ok());
            EXPECT_EQ(testing::read_bytes(*out), encode(*whole).value());
            // Progress may repeat a value but not go back, and it has to end at exactly 1.
            EXPECT_TRUE(std::is_sorted(heard.begin(), heard.end()));
            ASSERT_FALSE(heard.empty());
            EXPECT_EQ(heard.back(), 1.0f);
            // The next round expects the same file name, so it must be free again.
            std::filesystem::remove(*out);
        }
}

TEST(JpegRecode, FailuresGiveTheLoadersTextsAndLeaveNoFile) {
    testing::TempDir dir;
    auto good = turbo_jpeg({40, 40, TJSAMP_420, TJPF_RGB});
    auto bad_table = good;
    const std::uint8_t dht[] = {0xFF, 0xC4};
    auto at = std::search(bad_table.begin(), bad_table.end(), std::begin(dht), std::end(dht));
    ASSERT_NE(at, bad_table.end());
    // The table's 16 code counts follow the marker (2 bytes), the length (2) and the table id (1),
    // hence 5 up to 21.
    std::fill(at + 5, at + 21, std::uint8_t(0xFF));  // code counts far beyond 256
    auto huge = good;
    const std::uint8_t sof[] = {0xFF, 0xC0};
    at = std::search(huge.begin(), huge.end(), std::begin(sof), std::end(sof));
    ASSERT_NE(at, huge.end());
    // Height starts at byte 5 and width at byte 7, high byte first; 40 is 0x0028 and becomes
    // 0xFF28, or 65320 on each side.
    at[5] = at[7] = 0xFF;  // 65535 x 65535
    const std::pair<const char*, std::vector<std::uint8_t>> files[] = {
        {"table.jpg", bad_table}, {"huge.jpg", huge}, {"notes.jpg", {'h', 'i'}}};
    for (const auto& [name, bytes] : files) testing::write_bytes(dir / name, bytes);
    for (const char* target : {"JPG", "WEBP"})
        for (const auto& [name, bytes] : files) {
            SCOPED_TRACE(std::string(target) + " from " + name);
            auto out = convert_image_file(dir / name, target);
            ASSERT_FALSE(out.ok());
            EXPECT_EQ(out.error(), load_image_any(dir / name).error());
        }
    // Just the sources remain, so no failed conversion left an output or temporary file behind.
    EXPECT_EQ(testing::names_in(dir.path()), (std::vector<std::string>{"huge.jpg", "notes.jpg", "table.jpg"}));
    EXPECT_EQ(load_image_any(dir / "huge.jpg").error(), "Couldn't read huge.jpg: it is too large to open.");

    // A full disk mid-way stops both sides of the strips, and the WebP encoder written as it goes.
    const auto tall = turbo_jpeg({300, 900, TJSAMP_444, TJPF_RGB});
    auto opened = JpegRowReader::open(tall, ImageDecodeLimits{});
    ASSERT_TRUE(std::holds_alternative<std::unique_ptr<JpegRowReader>>(opened));
    auto& reader = *std::get<std::unique_ptr<JpegRowReader>>(opened);
    ASSERT_TRUE(reader.start());
    // This Linux device opens like a file, but writing to it fails with ENOSPC.
    const int full = ::open("/dev/full", O_WRONLY | O_CLOEXEC);
    ASSERT_GE(full, 0);
    // The text "damaged" is passed in, yet the error expected below is the system's, so a failed
    // write must not be taken for a bad JPEG.
    const Status written = recode_jpeg_rows(reader, 90, full, "damaged");
    const Picture picture = gradient_picture(300, 900, PixelLayout::Rgb8);
    const Status webp = write_webp_lossy_strips(
        300, 900, PixelLayout::Rgb8, 85, [&](std::uint32_t y, std::uint32_t n) { return picture_rows(picture, y, n); },
        full);
    ::close(full);
    ASSERT_FALSE(written.ok());
    EXPECT_EQ(written.error(), os_error_text(ENOSPC));
    ASSERT_FALSE(webp.ok());
    EXPECT_EQ(webp.error(), os_error_text(ENOSPC));
}
}  // namespace
}  // namespace corvalind
