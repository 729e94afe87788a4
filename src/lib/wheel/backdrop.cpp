#include "lib/wheel/backdrop.hpp"

#include <algorithm>
#include <condition_variable>
#include <mutex>

#include "convert/image_encoders.hpp"
#include "convert/resample.hpp"
#include "base/base64.hpp"
#include "lib/runtime/task_pool.hpp"

namespace corvalind {

namespace {

constexpr std::uint8_t k_backdrop_quality = 70;

// Backdrop encodes still running, so that a shell can wait for them before it goes.
std::mutex g_running_mutex;
std::condition_variable g_running_done;
int g_running = 0;

void backdrop_encode_ended() {
    std::lock_guard lock(g_running_mutex);
    if (--g_running == 0) g_running_done.notify_all();
}

// Blue, green, red, unused per pixel, to 8-bit RGB.
Picture capture_to_rgb(const platform::ScreenCapture& capture) {
    Picture rgb = make_picture(std::uint32_t(capture.width), std::uint32_t(capture.height), PixelLayout::Rgb8);
    const unsigned char* in = capture.pixels.data();
    std::uint8_t* out = rgb.samples.data();
    const std::size_t count = std::size_t(capture.width) * std::size_t(capture.height);
    for (std::size_t i = 0; i < count; ++i, in += 4, out += 3) {
        out[0] = in[2];
        out[1] = in[1];
        out[2] = in[0];
    }
    return rgb;
}

}  // namespace

Result<std::string> wheel_backdrop_data_url(const platform::ScreenCapture& capture) {
    if (capture.width < 1 || capture.height < 1) return error("empty screen capture");
    if (capture.pixels.size() / 4 < std::size_t(capture.width) * std::size_t(capture.height))
        return error("screen capture is shorter than its size");

    const Picture full = capture_to_rgb(capture);
    const auto width = std::uint32_t(std::max(capture.width / 4, 1));
    const auto height = std::uint32_t(std::max(capture.height / 4, 1));
    // One thread: the picture is small and this already runs off the main thread.
    const Picture quarter = resample(full, width, height, ResampleFilter::Triangle, 1);
    auto jpeg = CV_TRY(encode_jpeg_bytes(quarter, k_backdrop_quality));
    return "data:image/jpeg;base64," + base64_encode(jpeg);
}

void start_wheel_backdrop(const AppHandle& app, platform::ScreenCapture capture) {
    {
        std::lock_guard lock(g_running_mutex);
        ++g_running;
    }
    run_on_pool([app, capture = std::move(capture)] {
        struct Ended {
            ~Ended() { backdrop_encode_ended(); }
        } ended;  // also when the encode throws
        auto url = wheel_backdrop_data_url(capture);
        if (url) (void)app.shell().emit_to_all("cv:wheel-backdrop", nlohmann::json(*url).dump());
    });
}

void wait_for_wheel_backdrops() {
    std::unique_lock lock(g_running_mutex);
    g_running_done.wait(lock, [] { return g_running == 0; });
}

}  // namespace corvalind
