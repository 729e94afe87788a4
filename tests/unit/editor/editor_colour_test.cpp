/*
 * Checks that pictures tagged with a profile other than sRGB have their colours converted, both
 * when shown and when saved. A fixture writes the tagged sources into a temporary folder and
 * renders an sRGB reference of each. The tests send the sources through preview, full view, crop,
 * redact and join, then compare the decoded result with the reference. JPEG crops and the preview
 * are held to a PSNR, the other converted results to one step per channel.
 */
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "convert/colour_fixtures.hpp"
#include "imagefx/crop.hpp"
#include "imagefx/editor_pictures.hpp"
#include "imagefx/join.hpp"
#include "lib/editor/editor_saves.hpp"
#include "support/temp_dir.hpp"

namespace corvalind {
namespace {

using namespace testing;
using nlohmann::json;
namespace fs = std::filesystem;

// A Display P3 JPEG and a linear-light 16-bit PNG, with ImageMagick's sRGB rendering of each.
struct ProfiledSources {
    ProfiledSources() {
        srgb = srgb_profile_file(dir.path());
        // P3 primaries with the sRGB curve differ from sRGB in gamut alone; the linear profile
        // below keeps sRGB's primaries and differs in the curve alone. Each source so tests one
        // half of the conversion.
        write_profile(dir / "p3.icc", {k_p3_primaries, TransferCurve::Srgb});
        write_profile(dir / "linear.icc", {k_rec709_primaries, TransferCurve::Linear});
        write_bytes(dir / "plain8.png", encode_png_bytes(smooth_picture(64, 48, PixelLayout::Rgb8)).value());
        write_bytes(dir / "plain16.png", encode_png_bytes(smooth_picture(64, 48, PixelLayout::Rgb16)).value());
        attach_profile(dir / "plain8.png", dir / "p3.icc", jpeg, "-quality 95");
        attach_profile(dir / "plain16.png", dir / "linear.icc", png, "-depth 16");
        // The same pixels tagged as sRGB, the case that needs no conversion.
        attach_profile(dir / "plain8.png", srgb, srgb_jpeg, "-quality 95");
        // The references are rendered from the files written above, so this has to come last.
        jpeg_reference = reference_rendering(jpeg, srgb);
        png_reference = reference_rendering(png, srgb);
    }

    // Declared first because the default values of the paths below are built from it, and members
    // are initialised in order of declaration.
    TempDir dir;
    fs::path srgb;
    fs::path jpeg = dir / "photo.jpg";
    fs::path png = dir / "linear.png";
    fs::path srgb_jpeg = dir / "tagged.jpg";
    Picture jpeg_reference, png_reference;
};

// A gtest ASSERT cannot be used in a function that returns a value, so a failed decode is recorded
// and an empty picture returned instead of reading an absent one.
Picture decoded_rgb8(const EncodedBytes& bytes) {
    auto picture = load_image_from_bytes(bytes, "answer");
    EXPECT_TRUE(picture);
    return picture ? convert_picture(*picture, PixelLayout::Rgb8) : Picture{};
}

// The page is shown the converted colours, by each of its two ways in.
TEST(EditorColour, ThePageSeesTheConvertedColours) {
    ProfiledSources s;
    auto preview = load_editor_preview_png(s.jpeg);
    ASSERT_TRUE(preview);
    EXPECT_GE(psnr(decoded_rgb8(preview->png), s.jpeg_reference), 38.0);

    // The JPEG's own bytes would be shown as sRGB: a P3 photo goes converted, an sRGB one as it is.
    auto full = load_editor_full_picture(s.jpeg);
    ASSERT_TRUE(full);
    EXPECT_NE(full->png, read_bytes(s.jpeg));
    EXPECT_LE(max_channel_difference(decoded_rgb8(full->png), s.jpeg_reference), 1);
    auto tagged = load_editor_full_picture(s.srgb_jpeg);
    ASSERT_TRUE(tagged);
    // The field called png holds the JPEG's own bytes here, since nothing had to be converted.
    EXPECT_EQ(tagged->png, read_bytes(s.srgb_jpeg));

    auto linear = load_editor_full_picture(s.png);
    ASSERT_TRUE(linear);
    EXPECT_LE(max_channel_difference(decoded_rgb8(linear->png), s.png_reference), 1);
}

Picture cut(const Picture& picture, const CropRect& rect) { return crop_picture(picture, rect).value(); }

TEST(EditorColour, CropAndRedactSaveTheConvertedColours) {
    ProfiledSources s;
    const CropRect rect{8, 6, 40, 30};
    auto cropped_jpeg = crop_and_save_image(s.jpeg, rect, 0);
    ASSERT_TRUE(cropped_jpeg);
    // The crop is saved as a JPEG again, and that second lossy coding rules out the tight bound
    // used for the PNG.
    EXPECT_GE(psnr(loaded_rgb8(*cropped_jpeg), cut(s.jpeg_reference, rect)), 38.0);
    auto cropped_png = crop_and_save_image(s.png, rect, 0);
    ASSERT_TRUE(cropped_png);
    EXPECT_LE(max_channel_difference(loaded_rgb8(*cropped_png), cut(s.png_reference, rect)), 1);

    const json params = {
        {"width", 64},
        {"height", 48},
        {"areas", {{{"x", 4}, {"y", 4}, {"w", 10}, {"h", 10}, {"style", "box"}, {"color", "#000000"}, {"amt", 16}}}}};
    auto redacted = apply_operation_and_save(s.png, "redact", params);
    ASSERT_TRUE(redacted);
    // Outside the box, the picture in its colours.
    const CropRect below{0, 16, 64, 32};
    EXPECT_LE(max_channel_difference(cut(loaded_rgb8(*redacted), below), cut(s.png_reference, below)), 1);
}

TEST(EditorColour, JoinPutsEachPictureInItsColours) {
    ProfiledSources s;
    // With no gap the width is 64 + 64 = 128 and the second picture starts at column 64. Applying
    // one source's profile to both would fail one of the halves.
    auto joined = join_images_to_png({s.jpeg, s.png}, s.dir.path(), {{"layout", "Side by side"}, {"gap", 0}});
    ASSERT_TRUE(joined);
    const Picture out = loaded_rgb8(*joined);
    ASSERT_EQ(out.width, 128u);
    EXPECT_LE(max_channel_difference(cut(out, {0, 0, 64, 48}), s.jpeg_reference), 1);
    EXPECT_LE(max_channel_difference(cut(out, {64, 0, 64, 48}), s.png_reference), 1);
}

}  // namespace
}  // namespace corvalind
