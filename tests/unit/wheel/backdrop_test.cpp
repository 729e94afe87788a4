/*
 * Checks the blurred-down screen picture that the wheel's page receives as a JPEG data URL: its
 * size, its channel order, which captures are refused, and when it is sent. The first two tests
 * pass hand-made captures straight to the encoder and read the answer back with a shared decoding
 * helper. The last one shows the wheel through the test app, then polls the events recorded by the
 * app's shell, because the picture may arrive after the show call has returned.
 */
#include "lib/wheel/backdrop.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <thread>

#include "base/base64.hpp"
#include "convert/image_load.hpp"
#include "lib/wheel/wheel_show_close.hpp"
#include "support/test_app.hpp"

namespace corvalind {
namespace {

using testing::TestApp;
using namespace std::chrono_literals;

constexpr std::string_view k_prefix = "data:image/jpeg;base64,";

// Uses EXPECT because fatal gtest assertions need a void function; a failed decode comes back as
// an empty Picture, so the caller's size checks fail too. 0xFF 0xD8 is the marker that starts
// every JPEG.
Picture decode_data_url(const std::string& url) {
    EXPECT_EQ(url.substr(0, k_prefix.size()), k_prefix);
    auto bytes = base64_decode(std::string_view(url).substr(k_prefix.size()));
    EXPECT_TRUE(bytes.ok());
    if (!bytes) return {};
    EXPECT_GE(bytes->size(), 2u);
    EXPECT_EQ((*bytes)[0], 0xFF);
    EXPECT_EQ((*bytes)[1], 0xD8);
    auto picture = load_image_from_bytes(*bytes, "backdrop.jpg");
    EXPECT_TRUE(picture.ok()) << (picture ? "" : picture.error());
    return picture ? convert_picture(*picture, PixelLayout::Rgb8) : Picture{};
}

// Left half pure red, right half pure blue, as blue, green, red, unused bytes.
platform::ScreenCapture two_halves(int width, int height) {
    platform::ScreenCapture c{width, height, std::vector<unsigned char>(std::size_t(width) * height * 4, 0)};
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            unsigned char* p = &c.pixels[(std::size_t(y) * width + x) * 4];
            if (x < width / 2)
                p[2] = 255;
            else
                p[0] = 255;
            p[3] = 0x5A;  // the unused byte must not leak into any channel
        }
    return c;
}

TEST(WheelBackdrop, IsAQuarterSizeJpegWithTheScreenColoursInPlace) {
    struct Case {
        int width, height;
        std::uint32_t expect_width, expect_height;
    };
    // A quarter of each side, rounded down: 630x705 gives 157x176. 3x2 would round to 0x0, so its
    // 1x1 shows that a side never drops below one pixel.
    for (const Case c : {Case{420, 470, 105, 117}, Case{630, 705, 157, 176}, Case{3, 2, 1, 1}}) {
        SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height));
        auto url = wheel_backdrop_data_url(two_halves(c.width, c.height));
        ASSERT_TRUE(url.ok()) << url.error();
        Picture p = decode_data_url(*url);
        ASSERT_EQ(p.width, c.expect_width);
        ASSERT_EQ(p.height, c.expect_height);
        if (p.width < 8) continue;
        // Samples near the outer edges of the middle row, away from the red-blue border where
        // scaling and JPEG blend the colours. The bounds are loose because JPEG is lossy.
        const std::uint8_t* left = p.row(p.height / 2) + 3 * 2;
        const std::uint8_t* right = p.row(p.height / 2) + 3 * (p.width - 3);
        EXPECT_GT(left[0], 200);
        EXPECT_LT(left[1], 50);
        EXPECT_LT(left[2], 60);
        EXPECT_LT(right[0], 60);
        EXPECT_LT(right[1], 50);
        EXPECT_GT(right[2], 200);
    }
}

TEST(WheelBackdrop, RefusesCapturesThatDoNotHoldTheirPixels) {
    // One byte less than the four per pixel that 420x470 needs.
    platform::ScreenCapture short_buffer{420, 470, std::vector<unsigned char>(420 * 470 * 4 - 1)};
    EXPECT_FALSE(wheel_backdrop_data_url(short_buffer).ok());
    EXPECT_FALSE(wheel_backdrop_data_url(platform::ScreenCapture{0, 470, {}}).ok());
}

TEST(WheelBackdrop, EachShowCapturesTheAreaBehindTheWheelAndSendsOnePicture) {
    TestApp t;
    t.app.state->lock()->ready = true;
    auto backdrops = [&] {
        std::vector<std::string> payloads;
        std::lock_guard g(t.shell.mutex);
        for (auto& e : t.shell.events)
            if (e.name == "cv:wheel-backdrop") payloads.push_back(e.payload);
        return payloads;
    };
    auto wait_for_backdrops = [&](std::size_t n) {
        // Gives up after about two seconds and returns what there is, so a missing picture shows
        // as a wrong count, not a hang.
        for (int i = 0; i < 200 && backdrops().size() < n; ++i) std::this_thread::sleep_for(10ms);
        return backdrops();
    };

    show_wheel_at(t.app, 800, 600);
    auto sent = wait_for_backdrops(1);
    ASSERT_EQ(sent.size(), 1u);
    auto url = nlohmann::json::parse(sent[0]).get<std::string>();
    Picture p = decode_data_url(url);
    EXPECT_EQ(p.width, 105u);
    EXPECT_EQ(p.height, 117u);
    EXPECT_NEAR(p.row(50)[3 * 50], 200, 3);  // the recording shell's grey screen

    // The second show sends its own picture; nothing else renews it.
    show_wheel_at(t.app, 900, 600);
    EXPECT_EQ(wait_for_backdrops(2).size(), 2u);
    // The poll returns as soon as two pictures exist, so this pause gives an unwanted third time
    // to turn up.
    std::this_thread::sleep_for(50ms);
    EXPECT_EQ(backdrops().size(), 2u);
    auto calls = t.shell.calls_snapshot();
    EXPECT_EQ(std::count(calls.begin(), calls.end(), "capture"), 2);
}

}  // namespace
}  // namespace corvalind
