/*
 * Checks how pictures and archives are turned into a named target format beside their source.
 * Small pictures are encoded to PNG in a temporary folder, converted, then loaded back so that
 * layout and samples can be compared; an archive is repacked and its entry read back. Refusals are
 * judged by their error text and by the folder gaining no file from them. The sink passed to the
 * image conversions keeps the last percentage reported.
 */
#include "lib/jobs/image_archive_targets.hpp"

#include <gtest/gtest.h>

#include "../convert/picture_fixtures.hpp"
#include "archive/archive_read.hpp"
#include "convert/image_encoders.hpp"
#include "convert/image_load.hpp"
#include "support/temp_dir.hpp"

namespace corvalind {
namespace {

namespace fs = std::filesystem;

// Opaque red, fully transparent, and half-transparent black.
Picture three_pixels() {
    Picture p = make_picture(3, 1, PixelLayout::Rgba8);
    // The middle pixel hides green under zero alpha: a target that dropped alpha without blending
    // would show 0, 200, 0 where white is expected.
    const std::uint8_t px[] = {255, 0, 0, 255, 0, 200, 0, 0, 0, 0, 0, 128};
    std::copy(std::begin(px), std::end(px), p.samples.begin());
    return p;
}

TEST(ImageTargets, TransparencyIsKeptOrLaidOnWhiteByTarget) {
    testing::TempDir dir;
    testing::write_bytes(dir / "logo.png", encode_png_bytes(three_pixels()).value());
    struct Case {
        const char* target;
        const char* output;
        bool keeps_alpha;
    };
    // The PNG target meets its own source, logo.png, so its output is numbered "logo (2).png"; the
    // other names are still free.
    const Case cases[] = {{"BMP", "logo.bmp", false},  {"JPG", "logo.jpg", false},  {"PNG", "logo (2).png", true},
                          {"webp", "logo.webp", true}, {"TIFF", "logo.tiff", true}, {"ICO", "logo.ico", true},
                          {"AVIF", "logo.avif", true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.target);
        // A new sink per target, so the 100 checked below can't be left over from the previous
        // conversion.
        ConvertProgressSink sink;
        auto written = convert_image_to_target(dir / "logo.png", c.target, sink);
        ASSERT_TRUE(written) << written.error();
        ASSERT_EQ(written->size(), 1u);
        EXPECT_EQ(written->front(), dir / c.output);
        EXPECT_EQ(sink.last_pct, 100u);
        auto back = load_image_any(written->front());
        ASSERT_TRUE(back) << back.error();
        EXPECT_EQ(has_alpha(back->layout), c.keeps_alpha);
    }
    // Exactly (127 × 255 + 0 × 128) / 255 for the half-transparent black.
    const Picture bmp = load_image_any(dir / "logo.bmp").value();
    ASSERT_EQ(bmp.layout, PixelLayout::Rgb8);
    EXPECT_EQ(std::vector<std::uint8_t>(bmp.samples.begin(), bmp.samples.end()),
              (std::vector<std::uint8_t>{255, 0, 0, 255, 255, 255, 127, 127, 127}));
    // JPEG lays the transparent pixel on white too, within its loss.
    const Picture jpg = load_image_any(dir / "logo.jpg").value();
    for (int c = 3; c < 6; ++c) EXPECT_GE(jpg.samples[c], 235) << c;
    ConvertProgressSink sink;
    auto pdf = convert_image_to_target(dir / "logo.png", "PDF", sink);
    ASSERT_TRUE(pdf) << pdf.error();
    // The PDF isn't loaded back as a picture; its first five bytes identify it.
    const auto bytes = testing::read_bytes(pdf->front());
    EXPECT_EQ(std::string(bytes.begin(), bytes.begin() + 5), "%PDF-");
}

TEST(ImageTargets, RefusalsWriteNothing) {
    testing::TempDir dir;
    testing::write_bytes(dir / "grey.png",
                         encode_png_bytes(testing::gradient_picture(8, 8, PixelLayout::Grey8)).value());
    ConvertProgressSink sink;
    EXPECT_EQ(convert_image_to_target(dir / "grey.png", "GIF", sink).error(), "unknown format GIF");
    // Checked before later conversions reuse the sink: an unknown target is refused without any
    // progress.
    EXPECT_EQ(sink.last_pct, 0u);
    dir.write("broken.png", "\x89PNG but nothing more");
    // rfind with position 0 matches at the start alone, so this tests a prefix and leaves the
    // reason after it open.
    EXPECT_EQ(convert_image_to_target(dir / "broken.png", "WEBP", sink).error().rfind("Couldn't read broken.png", 0),
              0u);
    // Grey pictures become colour for lossy WebP instead of failing.
    auto grey = convert_image_to_target(dir / "grey.png", "WEBP", sink);
    ASSERT_TRUE(grey) << grey.error();
    std::vector<std::string> names;
    for (const auto& item : fs::directory_iterator(dir.path())) names.push_back(item.path().filename());
    // Directory iteration has no fixed order, hence the sort. The exact list shows that neither
    // refusal left an output.
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"broken.png", "grey.png", "grey.webp"}));
}

TEST(ArchiveTargets, RepackedBesideTheSource) {
    testing::TempDir dir;
    // gzip reads a pipe and -n stores no name, so the entry name notes.txt has to come from the
    // archive's own file name.
    ASSERT_EQ(testing::shell_status("printf 'this is a test' | gzip -n > '" + (dir / "notes.txt.gz").string() + "'"),
              0);
    auto zip = repack_archive_to_target(dir / "notes.txt.gz", "zip");
    ASSERT_TRUE(zip) << zip.error();
    EXPECT_EQ(zip->front(), dir / "notes.txt.zip");
    std::uint64_t budget = k_archive_read_budget;
    auto entries = read_zip_entries(zip->front(), budget);
    ASSERT_TRUE(entries) << entries.error();
    ASSERT_EQ(entries->size(), 1u);
    EXPECT_EQ(entries->front().path, "notes.txt");
    EXPECT_EQ(std::string(entries->front().data.begin(), entries->front().data.end()), "this is a test");
    EXPECT_EQ(repack_archive_to_target(dir / "notes.txt.gz", "7Z").error(), "can't convert notes.txt.gz to 7Z");
}

}  // namespace
}  // namespace corvalind
