/*
 * Writes whole, cut and non-picture files to a temporary folder and checks that reading a
 * picture's size gives width and height where the start of the file holds them, and nothing
 * otherwise.
 */
#include "convert/picture_header.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <utility>
#include <vector>

#include "convert/image_encoders.hpp"
#include "picture_fixtures.hpp"
#include "support/temp_dir.hpp"

namespace corvalind {
namespace {

TEST(PictureHeader, SizesFromTheFirstBytes) {
    testing::TempDir dir;
    const Picture picture = testing::gradient_picture(40, 30, PixelLayout::Rgb8);
    const auto png = encode_png_bytes(picture).value();
    const auto jpeg = encode_jpeg_bytes(picture, 90).value();
    testing::write_bytes(dir / "a.png", png);
    testing::write_bytes(dir / "a.jpg", jpeg);
    // A PNG's width fills bytes 16 to 19 and its height follows, so 20 bytes stop just before the
    // height.
    testing::write_bytes(dir / "short.png", std::vector<std::uint8_t>(png.begin(), png.begin() + 20));
    // Four bytes reach no further than the marker after the SOI, before any frame header with the
    // size.
    testing::write_bytes(dir / "cut.jpg", std::vector<std::uint8_t>(jpeg.begin(), jpeg.begin() + 4));
    dir.write("text.png", "not a picture at all");

    struct Case {
        const char* name;
        std::optional<std::pair<std::uint32_t, std::uint32_t>> size;
    };
    const Case cases[] = {{"a.png", std::pair{40u, 30u}},
                          {"a.jpg", std::pair{40u, 30u}},
                          {"short.png", {}},
                          {"cut.jpg", {}},
                          {"text.png", {}},
                          {"missing.jpg", {}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto size = read_picture_size(dir / c.name);
        // Stops the test on a mismatch, so both sides have a value when they are compared below.
        ASSERT_EQ(size.has_value(), c.size.has_value());
        if (size) {
            EXPECT_EQ(std::pair(size->width, size->height), *c.size);
        }
    }
}

}  // namespace
}  // namespace corvalind
