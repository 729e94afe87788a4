#include "lib/wheel/backdrop.hpp"

#include <algorithm>
#include <cmath>
#include <condition_variable>
#include <mutex>
#include <vector>

#include "base/base64.hpp"
#include "convert/image_encoders.hpp"
#include "convert/resample.hpp"
#include "lib/runtime/task_pool.hpp"

namespace corvalind {

namespace {

constexpr std::uint8_t k_backdrop_quality = 70;

// The glass: blurred 14 px and saturated 1.5 times, in the page's pixels of
// a wheel 420 px wide. Done here rather than by a CSS filter: WebKit draws a
// filtered element a little differently (by one or two levels) depending on
// whether it sat on a layer of its own while the wheel came in, so one
// opening's glass never matched the next's.
constexpr double k_glass_blur_px = 14.0;
constexpr double k_glass_saturation = 1.5;
constexpr double k_wheel_page_width = 420.0;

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

// A normalised Gaussian of standard deviation `sigma`, three sigmas each side.
std::vector<float> gaussian_kernel(double sigma) {
    const int radius = std::max(1, int(std::ceil(3 * sigma)));
    std::vector<float> kernel(std::size_t(2 * radius + 1));
    double sum = 0;
    for (int i = -radius; i <= radius; ++i) {
        kernel[std::size_t(i + radius)] = float(std::exp(-0.5 * i * i / (sigma * sigma)));
        sum += kernel[std::size_t(i + radius)];
    }
    for (float& k : kernel) k = float(k / sum);
    return kernel;
}

// One pass of the kernel along rows (step 3) or columns (step 3 × width),
// the edge pixels extended outwards.
void blur_pass(const std::vector<float>& in, std::vector<float>& out, int lines, int length, std::size_t line_step,
               std::size_t step, const std::vector<float>& kernel) {
    const int radius = int(kernel.size() / 2);
    for (int line = 0; line < lines; ++line)
        for (int i = 0; i < length; ++i)
            for (std::size_t c = 0; c < 3; ++c) {
                float sum = 0;
                for (int k = -radius; k <= radius; ++k) {
                    const int at = std::clamp(i + k, 0, length - 1);
                    sum += kernel[std::size_t(k + radius)] * in[line * line_step + std::size_t(at) * step + c];
                }
                out[line * line_step + std::size_t(i) * step + c] = sum;
            }
}

// The glass look on the shrunk picture, in place: the Gaussian blur, then
// the saturation matrix CSS's saturate() uses.
void make_glass(Picture& rgb, double sigma, double s) {
    const int width = int(rgb.width), height = int(rgb.height);
    std::vector<float> a(rgb.samples.begin(), rgb.samples.end()), b(a.size());
    const auto kernel = gaussian_kernel(sigma);
    blur_pass(a, b, height, width, std::size_t(width) * 3, 3, kernel);
    blur_pass(b, a, width, height, 3, std::size_t(width) * 3, kernel);
    const double m[9] = {0.213 + 0.787 * s, 0.715 - 0.715 * s, 0.072 - 0.072 * s, 0.213 - 0.213 * s, 0.715 + 0.285 * s,
                         0.072 - 0.072 * s, 0.213 - 0.213 * s, 0.715 - 0.715 * s, 0.072 + 0.928 * s};
    for (std::size_t i = 0; i < a.size(); i += 3)
        for (std::size_t c = 0; c < 3; ++c) {
            const double v = m[3 * c] * a[i] + m[3 * c + 1] * a[i + 1] + m[3 * c + 2] * a[i + 2];
            rgb.samples[i + c] = std::uint8_t(std::clamp(std::lround(v), 0L, 255L));
        }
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
    Picture quarter = resample(full, width, height, ResampleFilter::Triangle, 1);
    make_glass(quarter, k_glass_blur_px * double(width) / k_wheel_page_width, k_glass_saturation);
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
