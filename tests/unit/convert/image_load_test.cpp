/*
 * Loads pictures from memory or from a temporary directory and compares their size, layout,
 * samples or exact error text. The bytes entry point takes data and a name for messages; the path
 * entry point also lets the extension choose a route, as for SVG and still-frame formats. Inputs
 * come from the project's own encoders, from giflib and ImageMagick, or are written by hand. The
 * frame grabber is state that outlives a single load, so the test that sets it also clears it.
 */
#include <gif_lib.h>
#include <gtest/gtest.h>

#include "convert/frame_grab_route.hpp"
#include "convert/image_encoders.hpp"
#include "convert/image_load.hpp"
#include "convert/picture_fixtures.hpp"
#include "support/peak_memory.hpp"
#include "support/special_files.hpp"
#include "support/temp_dir.hpp"

namespace corvalind {
namespace {

using testing::gradient_picture;
using testing::read_bytes;
using testing::TempDir;
using testing::write_bytes;

std::vector<std::uint8_t> png_of(const Picture& p) { return encode_png_bytes(p).value(); }

// Takes the string's full length, so zero bytes inside it are kept.
std::vector<std::uint8_t> text_bytes(const std::string& s) { return {s.begin(), s.end()}; }

TEST(ImageLoad, ContentDecidesAndFailuresNameTheFile) {
    TempDir dir;
    write_bytes(dir / "scan.JPG", png_of(gradient_picture(5, 4, PixelLayout::Rgb8)));
    write_bytes(dir / "notes.jpg", text_bytes("just some notes\n"));
    write_bytes(dir / "empty.png", {});
    // The BMP signature with nothing after it: recognising the format must not be enough.
    write_bytes(dir / "short.bmp", text_bytes("BM"));
    write_bytes(dir / "photo.png", encode_jpeg_bytes(gradient_picture(6, 2, PixelLayout::Rgb8), 90).value());
    // std::filesystem treats a name that is only a leading dot and letters as having no extension,
    // so this PNG must not be taken for an SVG document.
    write_bytes(dir / ".svg", png_of(gradient_picture(3, 3, PixelLayout::Rgba8)));
    auto truncated = png_of(gradient_picture(64, 64, PixelLayout::Rgb8));
    // Half the file keeps the header with its valid size but loses pixel data, and a partly
    // decoded picture must be refused.
    truncated.resize(truncated.size() / 2);
    write_bytes(dir / "cut.png", truncated);

    struct Case {
        std::string name;
        std::string error;  // empty: loads
        std::uint32_t w = 0, h = 0;
    };
    const Case cases[] = {
        {"scan.JPG", "", 5, 4},
        {"photo.png", "", 6, 2},
        {".svg", "", 3, 3},  // no extension: decoded by content
        {"notes.jpg", "Couldn't read notes.jpg: file is damaged."},
        {"empty.png", "Couldn't read empty.png: file is damaged."},
        {"short.bmp", "Couldn't read short.bmp: file is damaged."},
        {"cut.png", "Couldn't read cut.png: file is damaged."},
    };
    for (const auto& c : cases) {
        auto result = load_image_any(dir / c.name);
        if (c.error.empty()) {
            ASSERT_TRUE(result.ok()) << c.name << ": " << result.error();
            EXPECT_EQ(result->width, c.w) << c.name;
            EXPECT_EQ(result->height, c.h) << c.name;
        } else {
            ASSERT_FALSE(result.ok()) << c.name;
            // The message carries the bare file name, without the directory.
            EXPECT_EQ(result.error(), c.error);
        }
    }
    auto missing = load_image_any(dir / "gone.png");
    ASSERT_FALSE(missing.ok());
    EXPECT_EQ(missing.error().rfind("Couldn't read gone.png: No such file or directory", 0), 0u) << missing.error();
}

TEST(ImageLoad, SizeLimitsAreCheckedBeforeDecoding) {
    // A side of 40000 is over the limit although the picture has just 400,000 pixels; 32768 itself
    // is still accepted below.
    auto wide = load_image_from_bytes(png_of(make_picture(40000, 10, PixelLayout::Grey8)), "wide.png");
    ASSERT_FALSE(wide.ok());
    EXPECT_EQ(wide.error(), "Couldn't read wide.png: it is too large to open.");
    auto edge = load_image_from_bytes(png_of(make_picture(32768, 1, PixelLayout::Grey8)), "edge.png");
    ASSERT_TRUE(edge.ok()) << edge.error();
    EXPECT_EQ(edge->width, 32768u);
}

TEST(ImageLoad, SmallFilesClaimingHugePicturesAllocateNothing) {
    // Each header claims hundreds of megabytes within the limits; the bytes behind it cannot hold them.
    const std::string rle_mark = "\x02\x02\x23\x28";  // run-length scanlines of 9000 px
    struct Case {
        const char* name;
        std::string bytes;
    };
    // The claims are large: 30000 × 30000 in grey is 900 million bytes, and 16000 × 16000 × 4 is
    // 1024 million. The QOI string is built with explicit lengths because its zero bytes would
    // otherwise end it. Each 0xFD there is a run of 62 pixels, so fifteen of them cover 930 of 256
    // million.
    const Case cases[] = {
        {"binary.pgm", "P5\n30000 30000\n255\n\x01"},
        {"plain.pgm", "P2\n30000 30000\n255\n1 2 3"},
        {"bits.pbm", "P4\n30000 30000\n\x00"},
        {"tuples.pam", "P7\nWIDTH 16000\nHEIGHT 16000\nDEPTH 4\nMAXVAL 255\nENDHDR\n\x01"},
        {"runs.qoi", std::string("qoif\x00\x00\x3e\x80\x00\x00\x3e\x80\x03\x00", 14) + std::string(15, '\xFD') +
                         std::string("\0\0\0\0\0\0\0\x01", 8)},
        {"scan.hdr", "#?RADIANCE\nFORMAT=32-bit_rle_rgbe\n\n-Y 9000 +X 9000\n" + rle_mark + "\x80\x01"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The callback answers in text, so a picture that wrongly decodes shows up as a different
        // answer.
        const auto peak = testing::measure_peak_memory([&c] {
            auto picture = load_image_from_bytes(text_bytes(c.bytes), c.name);
            return picture ? std::string("decoded") : picture.error();
        });
        ASSERT_TRUE(peak.ran);
        // Damage, not excess size, must be the reason: the dimensions pass the limits and the
        // missing data is what fails.
        EXPECT_EQ(peak.answer, "Couldn't read " + std::string(c.name) + ": file is damaged.");
        // The bound is 200 MiB, far below the 900 million bytes of a 30000 × 30000 grey picture.
        EXPECT_LT(peak.growth, 200u << 20);
    }
}

TEST(ImageLoad, DecodersKeepTheirLayout) {
    const Picture rgba16 = gradient_picture(7, 5, PixelLayout::Rgba16);
    auto png16 = load_image_from_bytes(png_of(rgba16), "deep.png");
    ASSERT_TRUE(png16.ok());
    EXPECT_EQ(png16->layout, PixelLayout::Rgba16);
    // Both bytes of each 16-bit sample must return, so no step may pass through 8 bits.
    EXPECT_EQ(png16->samples, rgba16.samples);

    TempDir dir;
    write_bytes(dir / "grey.png", png_of(gradient_picture(9, 9, PixelLayout::Grey8)));
    // Needs ImageMagick's convert: a failure here ends the test, unlike in the loop below, where
    // it only skips a row.
    ASSERT_EQ(testing::shell_status("convert " + (dir / "grey.png").string() + " " + (dir / "grey.jpg").string()), 0);
    auto grey = load_image_any(dir / "grey.jpg");
    ASSERT_TRUE(grey.ok()) << grey.error();
    EXPECT_EQ(grey->layout, PixelLayout::Grey8);

    // One format per row, each written by an independent tool.
    struct Row {
        std::string ext;
        PixelLayout layout;
    };
    // The layout follows the file, not its source: the same RGB picture comes back grey from pgm,
    // with alpha from ico and as float from hdr.
    const Row rows[] = {{"bmp", PixelLayout::Rgb8},  {"tiff", PixelLayout::Rgb8}, {"ppm", PixelLayout::Rgb8},
                        {"pgm", PixelLayout::Grey8}, {"webp", PixelLayout::Rgb8}, {"qoi", PixelLayout::Rgb8},
                        {"ico", PixelLayout::Rgba8}, {"hdr", PixelLayout::RgbF32}};
    write_bytes(dir / "src.png", png_of(gradient_picture(16, 8, PixelLayout::Rgb8)));
    for (const auto& row : rows) {
        const auto out = dir / ("src." + row.ext);
        // A format prefix tells ImageMagick outright what to write, instead of leaving it to the
        // extension.
        const std::string prefix = row.ext == "qoi" ? "qoi:" : "";
        if (testing::shell_status("convert " + (dir / "src.png").string() + " " + prefix + out.string() +
                                  " 2>/dev/null") != 0)
            continue;  // this ImageMagick build lacks the writer
        auto loaded = load_image_any(out);
        ASSERT_TRUE(loaded.ok()) << row.ext << ": " << loaded.error();
        EXPECT_EQ(loaded->width, 16u) << row.ext;
        EXPECT_EQ(loaded->height, 8u) << row.ext;
        EXPECT_EQ(loaded->layout, row.layout) << row.ext;
    }
}

// Two frames, red then blue, written with giflib's encoder.
std::vector<std::uint8_t> two_frame_gif(int w, int h) {
    // Collects the output and must outlive the gif handle, which holds a pointer to it.
    struct Sink {
        std::vector<std::uint8_t> bytes;
    } sink;
    // Captures nothing, because giflib takes a plain function pointer. The sink comes back through
    // UserData, and returning n reports all bytes as written.
    auto write = [](GifFileType* gif, const GifByteType* data, int n) {
        auto* s = static_cast<Sink*>(gif->UserData);
        s->bytes.insert(s->bytes.end(), data, data + n);
        return n;
    };
    int err = 0;
    GifFileType* gif = EGifOpen(&sink, write, &err);
    GifColorType colours[2] = {{255, 0, 0}, {0, 0, 255}};
    // Index 0 is red and index 1 blue. giflib wants the number of colours to be a power of two.
    ColorMapObject* map = GifMakeMapObject(2, colours);
    EGifSetGifVersion(gif, true);
    EGifPutScreenDesc(gif, w, h, 1, 0, map);
    // Each index fills one whole frame. The lines have to follow their image descriptor, h of them
    // with w pixels each.
    for (GifByteType index : {GifByteType(0), GifByteType(1)}) {
        EGifPutImageDesc(gif, 0, 0, w, h, false, nullptr);
        std::vector<GifByteType> line(std::size_t(w), index);
        for (int y = 0; y < h; ++y) EGifPutLine(gif, line.data(), w);
    }
    // Closing writes the trailer and frees the handle, so the sink is complete only from here on.
    // The colour map is still ours and is released separately.
    EGifCloseFile(gif, &err);
    GifFreeMapObject(map);
    return sink.bytes;
}

TEST(ImageLoad, AnimatedGifGivesItsFirstFrame) {
    auto loaded = load_image_from_bytes(two_frame_gif(6, 4), "anim.gif");
    ASSERT_TRUE(loaded.ok()) << loaded.error();
    ASSERT_EQ(loaded->width, 6u);
    ASSERT_EQ(loaded->height, 4u);
    ASSERT_EQ(loaded->layout, PixelLayout::Rgba8);
    // Looks at the last pixel: red shows that the first frame was decoded to its end and the
    // second was not drawn over it.
    EXPECT_EQ((std::vector<int>(loaded->samples.end() - 4, loaded->samples.end())), (std::vector<int>{255, 0, 0, 255}));
}

// A JPEG of `w` × `h` with an EXIF block carrying `orientation`.
std::vector<std::uint8_t> jpeg_with_orientation(const Picture& p, int orientation) {
    return testing::with_exif_orientation(encode_jpeg_bytes(p, 100).value(), orientation);
}

TEST(ImageLoad, ExifOrientationIsApplied) {
    // 2 × 3 blocks of 8 × 8 px, each its own grey level; JPEG keeps flat blocks exact enough.
    constexpr std::uint32_t bw = 2, bh = 3, block = 8;
    Picture stored = make_picture(bw * block, bh * block, PixelLayout::Rgb8);
    // Levels run from 30 for block (0, 0) to 30 + 40 × 5 = 230 for block (1, 2). Steps of 40 keep
    // the blocks apart well beyond the tolerance of 2.
    auto level = [](std::uint32_t bx, std::uint32_t by) {
        return std::uint8_t(30 + 40 * (by * bw + bx));
    };
    for (std::uint32_t y = 0; y < stored.height; ++y)
        for (std::uint32_t x = 0; x < stored.width; ++x)
            for (int c = 0; c < 3; ++c) stored.row(y)[x * 3 + c] = level(x / block, y / block);

    for (int orientation = 1; orientation <= 8; ++orientation) {
        auto loaded = load_image_from_bytes(jpeg_with_orientation(stored, orientation), "o.jpg");
        ASSERT_TRUE(loaded.ok()) << loaded.error();
        // Orientations 5 to 8 involve a transposition or a quarter turn, so width and height
        // change places.
        const bool swapped = orientation >= 5;
        ASSERT_EQ(loaded->width, swapped ? stored.height : stored.width) << orientation;
        ASSERT_EQ(loaded->height, swapped ? stored.width : stored.height) << orientation;
        // Where the displayed block (dx, dy) comes from in the stored grid.
        const std::uint32_t dw = swapped ? bh : bw, dh = swapped ? bw : bh;
        for (std::uint32_t dy = 0; dy < dh; ++dy)
            for (std::uint32_t dx = 0; dx < dw; ++dx) {
                // Orientation 1 keeps these values, as no case below matches it.
                std::uint32_t sx = dx, sy = dy;
                // For orientation 6, displayed block (0, 0) comes from stored (0, 3 - 1 - 0) = (0,
                // 2), the bottom left one, whose level is 30 + 40 × 4 = 190.
                switch (orientation) {
                    case 2:
                        sx = bw - 1 - dx;
                        break;
                    case 3:
                        sx = bw - 1 - dx, sy = bh - 1 - dy;
                        break;
                    case 4:
                        sy = bh - 1 - dy;
                        break;
                    case 5:
                        sx = dy, sy = dx;
                        break;
                    case 6:
                        sx = dy, sy = bh - 1 - dx;
                        break;
                    case 7:
                        sx = bw - 1 - dy, sy = bh - 1 - dx;
                        break;
                    case 8:
                        sx = bw - 1 - dy, sy = dx;
                        break;
                }
                // Reads the red channel at the block's centre, 4 pixels in from its left and top
                // edges.
                const std::uint8_t got = loaded->row(dy * block + block / 2)[(dx * block + block / 2) * 3];
                EXPECT_NEAR(got, level(sx, sy), 2) << "orientation " << orientation << " block " << dx << "," << dy;
            }
    }

    // A photo-sized picture of one colour, so only the swapped sizes are checked.
    auto big = load_image_from_bytes(jpeg_with_orientation(make_picture(4000, 3000, PixelLayout::Rgb8), 6), "big.jpg");
    ASSERT_TRUE(big.ok());
    EXPECT_EQ(big->width, 3000u);
    EXPECT_EQ(big->height, 4000u);
}

TEST(ImageLoad, SvgSizeRules) {
    TempDir dir;
    // Each call writes the document and loads it by path, so the extension takes part in the
    // choice of route.
    auto svg = [&](const std::string& name, const std::string& attributes, const std::string& body = "") {
        dir.write(name, "<svg xmlns='http://www.w3.org/2000/svg' " + attributes + ">" + body + "</svg>");
        return load_image_any(dir / name);
    };
    struct Case {
        std::string attributes;
        std::uint32_t w = 0, h = 0;  // 0: too large
    };
    // Sizes round to whole pixels but not below 1: 0.4 gives 1, 32768.4 gives 32768, and 32768.5
    // goes over the limit. At 96 pixels to the inch, 12pt is 12 / 72 × 96 = 16. Without size or
    // viewBox the result is 100 × 100. The 20000 square has both sides within the limit, so its
    // total size is what refuses it.
    const Case cases[] = {
        {"width='0.4' height='10'", 1, 10},       {"", 100, 100},
        {"viewBox='0 0 30 20'", 30, 20},          {"width='1in' height='12pt'", 96, 16},
        {"width='32768.4' height='1'", 32768, 1}, {"width='32768.5' height='1'"},
        {"width='20000' height='20000'"},
    };
    for (const auto& c : cases) {
        auto result = svg("pic.svg", c.attributes);
        if (c.w == 0) {
            ASSERT_FALSE(result.ok()) << c.attributes;
            EXPECT_EQ(result.error(), "Couldn't read pic.svg: it is too large to open.");
            continue;
        }
        ASSERT_TRUE(result.ok()) << c.attributes << ": " << result.error();
        EXPECT_EQ(result->width, c.w) << c.attributes;
        EXPECT_EQ(result->height, c.h) << c.attributes;
        EXPECT_EQ(result->layout, PixelLayout::Rgba8);
    }

    auto drawn = svg("red.SVG", "width='4' height='4'", "<rect x='2' width='2' height='4' fill='#ff0000'/>");
    ASSERT_TRUE(drawn.ok()) << drawn.error();
    EXPECT_EQ(drawn->samples[3], 0);  // left half transparent
    // Pixel (3, 1), past three pixels of four bytes each, lies in the red half.
    const std::uint8_t* right = drawn->row(1) + 3 * 4;
    EXPECT_EQ((std::vector<int>{right[0], right[1], right[2], right[3]}), (std::vector<int>{255, 0, 0, 255}));

    dir.write("broken.svg", "<svg xmlns='http://www.w3.org/2000/svg'><rect");
    // The text ends inside a tag, which must count as damage and not as an empty drawing.
    auto broken = load_image_any(dir / "broken.svg");
    ASSERT_FALSE(broken.ok());
    EXPECT_EQ(broken.error(), "Couldn't read broken.svg: file is damaged.");

    // Outside files stay unread, whether named absolutely or relative to the document.
    write_bytes(dir / "outside.png", png_of(make_picture(4, 4, PixelLayout::Rgb8)));
    const std::string href = "file://" + (dir / "outside.png").string();
    for (const std::string& ref : {href, std::string("outside.png")}) {
        auto linked = svg("linked.svg", "xmlns:xlink='http://www.w3.org/1999/xlink' width='4' height='4'",
                          "<image width='4' height='4' xlink:href='" + ref + "'/>");
        ASSERT_TRUE(linked.ok()) << linked.error();
        // The document itself still loads. The linked picture has no alpha and would cover the
        // whole area, so alpha 0 in the first pixel shows that it was not drawn.
        EXPECT_EQ(linked->samples[3], 0) << ref;
    }
}

TEST(ImageLoad, StillFrameFormatsUseTheirDecoderThenTheGrab) {
    TempDir dir;
    auto avif = encode_avif_bytes(gradient_picture(20, 10, PixelLayout::Rgba8));
    ASSERT_TRUE(avif.ok()) << avif.error();
    // The upper-case extension must still lead to the AVIF decoder.
    write_bytes(dir / "PHOTO.AVIF", *avif);
    auto decoded = load_image_any(dir / "PHOTO.AVIF");
    ASSERT_TRUE(decoded.ok()) << decoded.error();
    EXPECT_EQ(decoded->width, 20u);
    EXPECT_EQ(decoded->layout, PixelLayout::Rgba8);

    // AVIF content under another extension has no decoder on the raster route.
    write_bytes(dir / "photo.png", *avif);
    EXPECT_EQ(load_image_any(dir / "photo.png").error(), "Couldn't read photo.png: file is damaged.");

    dir.write("clip.heic", "not a picture");
    auto failed = load_image_any(dir / "clip.heic");
    ASSERT_FALSE(failed.ok());
    // With no grabber set by this test yet, the load fails with a message of its own, without the
    // words about damage.
    EXPECT_EQ(failed.error(), "Couldn't open clip.heic.");

    std::filesystem::path grabbed_from;
    // The grabber returns an encoded picture, here a PNG, which the loader still has to decode. It
    // captures a local by reference, so it must not outlive this test.
    set_frame_grabber([&](const std::filesystem::path& p) -> Result<std::vector<std::uint8_t>> {
        grabbed_from = p;
        return png_of(gradient_picture(3, 2, PixelLayout::Rgb8));
    });
    auto grabbed = load_image_any(dir / "clip.heic");
    // Cleared before the next ASSERT, which on failure would leave the test at once with the
    // grabber still set.
    set_frame_grabber({});
    ASSERT_TRUE(grabbed.ok()) << grabbed.error();
    EXPECT_EQ(grabbed_from, dir / "clip.heic");
    // The width of 3 can only come from the grabber, as clip.heic holds plain text.
    EXPECT_EQ(grabbed->width, 3u);
}

TEST(ImageLoad, RefusesFifosAndDevices) {
    // Opening a FIFO for reading can block until a writer appears, so the refusal must not wait
    // for one. The callback hands back the error text, or "decoded" if a picture came out.
    testing::expect_special_files_refused([](const std::filesystem::path& path) {
        auto picture = load_image_any(path);
        return picture ? std::string("decoded") : picture.error();
    });
}

TEST(ImageLoad, NameThatIsNotTextIsCalledFile) {
    TempDir dir;
    // The byte 0xFF never occurs in UTF-8, so the message says "file" in place of the name. The
    // escape ends at the dot, which is no hex digit.
    const auto path = dir.path() / std::string("bad\xff.png");
    write_bytes(path, text_bytes("nope"));
    EXPECT_EQ(load_image_any(path).error(), "Couldn't read file: file is damaged.");
}

}  // namespace
}  // namespace corvalind
