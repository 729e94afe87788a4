/*
 * Checks the bytes the editor page is given for a picture: a capped preview, the full picture, and
 * whether it has alpha, together with the cache of decoded pictures behind them. Files writes
 * generated pictures to a temporary directory, a loader answers for the path, and the answer is
 * decoded again to compare size, layout and format. The cache and its decode counter are shared by
 * the whole process. Files therefore clears the cache at both ends of its life, and the cache
 * tests compare the counter with an earlier reading, not with a fixed number.
 */
#include "imagefx/editor_pictures.hpp"

#include <gtest/gtest.h>

#include <cstring>

#include "convert/image_encoders.hpp"
#include "convert/image_format.hpp"
#include "convert/image_load.hpp"
#include "convert/picture_fixtures.hpp"
#include "imagefx/compress.hpp"
#include "imagefx/metadata_fixtures.hpp"
#include "imagefx/picture_cache.hpp"
#include "support/temp_dir.hpp"

namespace corvalind {
namespace {

using testing::gradient_picture;
using testing::write_bytes;

// Temporary pictures plus an empty cache. Clearing on entry keeps an earlier test's decodes from
// answering here, and clearing on exit does the same for the next test.
struct Files {
    testing::TempDir dir;
    Files() { clear_picture_cache(); }
    ~Files() { clear_picture_cache(); }

    // gradient_picture gives the same samples for the same arguments, so a test can build the
    // expected picture again instead of keeping it.
    std::filesystem::path png(const std::string& name, std::uint32_t w, std::uint32_t h, PixelLayout layout) {
        write_bytes(dir / name, *encode_png_bytes(gradient_picture(w, h, layout)));
        return dir / name;
    }
    std::filesystem::path jpeg(const std::string& name, std::uint32_t w, std::uint32_t h) {
        write_bytes(dir / name, *encode_jpeg_bytes(gradient_picture(w, h, PixelLayout::Rgb8), 90));
        return dir / name;
    }
};

// Turns an answer back into a picture. A failed decode is recorded and gives an empty Picture, so
// the caller's size checks fail too; ASSERT_TRUE can't be used in a function that returns a value.
Picture decoded(const EncodedBytes& png) {
    auto p = load_image_from_bytes(png, "preview");
    EXPECT_TRUE(p.ok());
    return p.ok() ? std::move(p).value() : Picture{};
}

// A JPEG's preview is a JPEG, any other picture's a PNG.
TEST(EditorPreview, AnswersTheLoadedSizeWithACappedPreview) {
    Files f;
    // w and h are the file's size, pw and ph the preview's. The box is 1600 wide with its height
    // cut to a whole number, and the smaller ratio scales both sides. For 1601 × 900 the height
    // 899.4 is cut to 899, and 899/900 brings the width to 1599. For 1601 × 10 the height 9.99 is
    // cut to 9, and 0.9 gives 1441. For 5000 × 1 the height is cut to 0, yet the answer is 1 × 1,
    // not an empty picture.
    const struct {
        std::string name;
        std::uint32_t w, h;
        bool jpeg;
        std::uint32_t pw, ph;
    } cases[] = {
        {"wide.png", 4000, 3000, false, 1600, 1200}, {"fits.png", 1600, 900, false, 1600, 900},
        {"photo.jpg", 6000, 4000, true, 1599, 1066},  // decoded at a reduced scale
        {"odd.jpg", 1601, 900, true, 1599, 899},     {"strip.png", 1601, 10, false, 1441, 9},
        {"line.png", 5000, 1, false, 1, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto path = c.jpeg ? f.jpeg(c.name, c.w, c.h) : f.png(c.name, c.w, c.h, PixelLayout::Rgb8);
        auto preview = load_editor_preview_png(path);
        ASSERT_TRUE(preview.ok()) << preview.error();
        // The answer reports the file's own size, not the preview's: 4000 × 3000 for a preview of
        // 1600 × 1200.
        EXPECT_EQ(preview->width, c.w);
        EXPECT_EQ(preview->height, c.h);
        const Picture p = decoded(preview->png);
        EXPECT_EQ(p.width, c.pw);
        EXPECT_EQ(p.height, c.ph);
        // The field is called png whatever it holds, so the format is read from its bytes.
        EXPECT_EQ(sniff_image_format(preview->png), c.jpeg ? ImageFormat::Jpeg : ImageFormat::Png);
    }
    // A PNG named .jpg is a PNG, and so is its preview.
    const auto named = f.png("named.jpg", 40, 30, PixelLayout::Rgb8);
    EXPECT_EQ(sniff_image_format(load_editor_preview_png(named)->png), ImageFormat::Png);
}

// A picture within the cap must not be brought down to 8 bits on the way. PNG is lossless, so the
// samples can be compared exactly.
TEST(EditorPreview, AnUnscaledPictureKeepsItsSamplesAndLayout) {
    Files f;
    const auto path = f.png("deep.png", 30, 20, PixelLayout::Rgba16);
    auto preview = load_editor_preview_png(path);
    ASSERT_TRUE(preview.ok());
    const Picture p = decoded(preview->png);
    EXPECT_EQ(p.layout, PixelLayout::Rgba16);
    EXPECT_EQ(p.samples, gradient_picture(30, 20, PixelLayout::Rgba16).samples);
}

// PNG has no floating-point samples, so they become 16-bit ones, and an alpha channel stays.
TEST(EditorPreview, FloatPicturesGoOutAsSixteenBitPngs) {
    for (auto [from, to] :
         {std::pair{PixelLayout::RgbF32, PixelLayout::Rgb16}, std::pair{PixelLayout::RgbaF32, PixelLayout::Rgba16}}) {
        auto png = encode_page_png_bytes(gradient_picture(5, 4, from));
        ASSERT_TRUE(png.ok()) << png.error();
        EXPECT_EQ(decoded(*png).layout, to);
    }
}

TEST(EditorPreview, CappedFullPictureAnswersItsOwnSize) {
    Files f;
    const auto path = f.png("big.png", 10000, 50, PixelLayout::Grey8);
    auto full = load_image_as_capped_png(path);
    ASSERT_TRUE(full.ok());
    // The box 8192 × 40 (40.96 cut) fits by the smaller ratio 0.8.
    EXPECT_EQ(full->width, 8000u);
    // Unlike the preview, this answer reports the capped size, which is the size of the PNG it
    // carries.
    EXPECT_EQ(full->height, 40u);
    const Picture p = decoded(full->png);
    EXPECT_EQ(p.width, 8000u);
    EXPECT_EQ(p.layout, PixelLayout::Grey8);
}

// A JPEG the page decodes as we do goes as it is; a turned, capped or
// other picture as the PNG of what we decode.
TEST(EditorPreview, FullPictureOfAPlainJpegIsItsOwnFile) {
    Files f;
    const auto plain = f.jpeg("plain.jpg", 300, 200);
    write_bytes(f.dir / "grey.jpg", *encode_jpeg_bytes(gradient_picture(30, 20, PixelLayout::Grey8), 90));
    const auto file = testing::read_bytes(plain);
    // Puts an Exif segment right after the two start bytes. The table expects 200 × 300 from this
    // 300 × 200 file, so the turn it asks for has to be applied to the pixels.
    write_bytes(f.dir / "turned.jpg", testing::concat({{file.begin(), file.begin() + 2},
                                                       testing::jpeg_segment(0xE1, testing::exif_app1_payload(6)),
                                                       {file.begin() + 2, file.end()}}));
    // Wider than the 8192 cap: the box height 9.1 is cut to 9, and the ratio 0.9 gives 8100 × 9.
    f.jpeg("wide.jpg", 9000, 10);
    f.png("photo.png", 300, 200, PixelLayout::Rgb8);
    const struct {
        std::string name;
        bool own_bytes;
        std::uint32_t w, h;
    } cases[] = {
        {"plain.jpg", true, 300, 200}, {"grey.jpg", true, 30, 20},     {"turned.jpg", false, 200, 300},
        {"wide.jpg", false, 8100, 9},  {"photo.png", false, 300, 200},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto full = load_editor_full_picture(f.dir / c.name);
        ASSERT_TRUE(full.ok()) << full.error();
        EXPECT_EQ(full->width, c.w);
        EXPECT_EQ(full->height, c.h);
        if (c.own_bytes) {
            // Byte for byte the file on disk, so the picture is not compressed a second time.
            EXPECT_EQ(full->png, testing::read_bytes(f.dir / c.name));
            continue;
        }
        EXPECT_EQ(sniff_image_format(full->png), ImageFormat::Png);
        EXPECT_EQ(decoded(full->png).width, c.w);
    }
    // Opens with a JPEG's start bytes, so a check of the first bytes alone would hand the damaged
    // file out as it is.
    f.dir.write("broken.jpg", "\xFF\xD8\xFF\xC0 damaged");
    auto broken = load_editor_full_picture(f.dir / "broken.jpg");
    ASSERT_FALSE(broken.ok());
    EXPECT_EQ(broken.error(), "Couldn't read broken.jpg: file is damaged.");
}

TEST(EditorPreview, LoadFailuresAnswerTheLoaderText) {
    Files f;
    f.dir.write("broken.png", "not a picture");
    auto preview = load_editor_preview_png(f.dir / "broken.png");
    ASSERT_FALSE(preview.ok());
    EXPECT_EQ(preview.error(), "Couldn't read broken.png: file is damaged.");
    EXPECT_FALSE(load_image_as_capped_png(f.dir / "missing.png").ok());
}

// Every sample of the first picture is 255, so nothing in it is see-through, yet its Rgba8 layout
// answers true. Damaged and missing files answer false, not an error.
TEST(EditorAlpha, FollowsTheLayoutNotThePixels) {
    Files f;
    Picture opaque = make_picture(4, 4, PixelLayout::Rgba8);
    std::memset(opaque.samples.data(), 255, opaque.samples.size());
    write_bytes(f.dir / "opaque.png", *encode_png_bytes(opaque));
    f.dir.write("damaged.png", "\x89PNG\r\n\x1a\n garbage");
    const struct {
        std::filesystem::path path;
        bool alpha;
    } cases[] = {
        {f.dir / "opaque.png", true},
        {f.png("ga.png", 3, 3, PixelLayout::GreyAlpha16), true},
        {f.png("rgb16.png", 3, 3, PixelLayout::Rgb16), false},
        {f.jpeg("photo.jpg", 8, 8), false},
        {f.dir / "damaged.png", false},
        {f.dir / "missing.png", false},
    };
    for (const auto& c : cases) EXPECT_EQ(editor_picture_has_alpha(c.path), c.alpha) << c.path;
}

TEST(PictureCache, LaterCallsOnAnUnchangedFileDecodeNothing) {
    Files f;
    const auto png = f.png("x.png", 400, 300, PixelLayout::Rgba8);
    const auto jpg = f.jpeg("y.jpg", 4000, 2000);  // the preview decodes it at 7/8
    ASSERT_TRUE(load_editor_preview_png(png).ok());
    ASSERT_TRUE(load_editor_preview_png(jpg).ok());
    // The counter only has meaning as a difference, since the two previews above have already
    // added to it.
    const std::uint64_t before = picture_cache_decode_count();
    EXPECT_TRUE(editor_picture_has_alpha(png));
    EXPECT_FALSE(editor_picture_has_alpha(jpg));  // the reduced decode told the layout
    EXPECT_EQ(picture_cache_decode_count(), before);

    // The preview left a reduced decode of this JPEG, enough to know its layout but not its full
    // pixels, so the first estimate has to decode once more.
    auto first = compress_image_bytes(jpg, 75, 1920);
    EXPECT_EQ(picture_cache_decode_count(), before + 1);  // estimates decode the full picture once
    // Other settings start from the same decoded picture, so these three calls add nothing to the
    // counter.
    auto again = compress_image_bytes(jpg, 40, 1920);
    auto other = compress_image_bytes(jpg, 75, 1000);
    auto same = compress_image_bytes(jpg, 75, 1920);
    EXPECT_EQ(picture_cache_decode_count(), before + 1);
    ASSERT_TRUE(first.ok() && again.ok() && other.ok() && same.ok());
    EXPECT_EQ(first->bytes, same->bytes);
    // A different quality must give different bytes. Without this, a cache that returned the first
    // result for any settings would pass.
    EXPECT_NE(first->bytes.size(), again->bytes.size());
}

TEST(PictureCache, AChangedOrHiddenFileIsDecodedAfresh) {
    Files f;
    const auto path = f.png("x.png", 40, 30, PixelLayout::Rgba8);
    EXPECT_TRUE(editor_picture_has_alpha(path));
    // Same name, new content: another inode and size.
    std::filesystem::remove(path);
    // Layout and height both change, so a stale entry would show as alpha where there is none or
    // as a height of 30.
    f.png("x.png", 40, 31, PixelLayout::Rgb8);
    const std::uint64_t before = picture_cache_decode_count();
    EXPECT_FALSE(editor_picture_has_alpha(path));
    EXPECT_EQ(picture_cache_decode_count(), before + 1);
    auto full = load_image_as_capped_png(path);
    ASSERT_TRUE(full.ok());
    EXPECT_EQ(full->height, 31u);
    // The alpha question above already decoded the new file, and the full picture is served from
    // that decode.
    EXPECT_EQ(picture_cache_decode_count(), before + 1);
    // The file is unchanged this time, so the one further decode comes from the clearing alone.
    clear_picture_cache();
    EXPECT_FALSE(editor_picture_has_alpha(path));
    EXPECT_EQ(picture_cache_decode_count(), before + 2);
}

}  // namespace
}  // namespace corvalind
