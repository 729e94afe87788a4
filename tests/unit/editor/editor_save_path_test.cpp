/*
 * Feeds encoded image bytes to save_editor_png_bytes with a source path and a kind, and checks the
 * path it returns, the format of the written bytes and the decoded picture. The source files are
 * never created, so just their paths steer the result. The kind picks the suffix, and the kind
 * with the source's extension picks the format.
 */
#include "lib/editor/editor_save_path.hpp"

#include <gtest/gtest.h>

#include "convert/image_encoders.hpp"
#include "convert/image_format.hpp"
#include "convert/image_load.hpp"
#include "convert/picture_fixtures.hpp"
#include "support/temp_dir.hpp"

namespace corvalind {
namespace {

using testing::gradient_picture;
using testing::read_bytes;

TEST(EditorSave, NameAndFormatFollowKindAndSource) {
    testing::TempDir dir;
    const auto png = *encode_png_bytes(gradient_picture(20, 10, PixelLayout::Rgb8));
    const struct {
        std::string source, kind, output;
        ImageFormat format;
    } cases[] = {
        {"photo.jpg", "bg", "photo With Background.png", ImageFormat::Png},
        {"photo.jpg", "redact", "photo Redacted.jpg", ImageFormat::Jpeg},
        {"scan.PNG", "redact", "scan Redacted.png", ImageFormat::Png},
        {"photo.jpg", "Bg", "photo Edit.jpg", ImageFormat::Jpeg},
        {"Photo.JPEG", "adjust", "Photo Edit.jpg", ImageFormat::Jpeg},
        {"shot.webp", "annotate", "shot Edit.png", ImageFormat::Png},
        {"noext", "redact", "noext Redacted.png", ImageFormat::Png},
    };
    // Kinds match by exact case: "Bg" falls through to the plain Edit name and keeps JPEG, where
    // "bg" gives a PNG. The rows share one folder, so their outputs must differ; the first one
    // also takes the name that the numbering check below needs.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.source + " " + c.kind);
        auto out = save_editor_png_bytes(dir / c.source, png, c.kind);
        ASSERT_TRUE(out.ok()) << out.error();
        EXPECT_EQ(*out, dir / c.output);
        const auto bytes = read_bytes(*out);
        EXPECT_EQ(sniff_image_format(bytes), c.format);
        auto back = load_image_from_bytes(bytes, "out");
        ASSERT_TRUE(back.ok());
        EXPECT_EQ(back->width, 20u);
        if (c.format == ImageFormat::Png) EXPECT_EQ(back->layout, PixelLayout::Rgba8);
    }
    // The name is taken: the next free numbered one.
    auto again = save_editor_png_bytes(dir / "photo.jpg", png, "bg");
    ASSERT_TRUE(again.ok());
    EXPECT_EQ(*again, dir / "photo With Background (2).png");
}

TEST(EditorSave, BytesAreDecodedByContentAndFailuresNameTheSource) {
    testing::TempDir dir;
    const auto jpeg = *encode_jpeg_bytes(gradient_picture(8, 8, PixelLayout::Rgb8), 90);
    // JPEG bytes under a .png source still load, as the content decides the decoder.
    auto from_jpeg = save_editor_png_bytes(dir / "a.png", jpeg, "bg");
    ASSERT_TRUE(from_jpeg.ok());
    const std::vector<std::uint8_t> text = {'h', 'e', 'l', 'l', 'o'};
    auto bad = save_editor_png_bytes(dir / "photo.jpg", text, "redact");
    ASSERT_FALSE(bad.ok());
    EXPECT_EQ(bad.error(), "Couldn't read photo.jpg: file is damaged.");
    // Decoding comes before writing, so a failed save leaves no output behind.
    EXPECT_FALSE(std::filesystem::exists(dir / "photo Redacted.jpg"));
}

}  // namespace
}  // namespace corvalind
