#include "convert/jpeg_recode.hpp"

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <vector>

#include "base/worker_fanout.hpp"

namespace corvalind {

namespace {

// A multiple of the largest MCU height, so that each strip ends where the library's row groups do.
constexpr std::uint32_t k_strip_rows = 64;
// Strips decoded ahead of the encoder: enough that neither side waits on the other's slower rows.
constexpr std::uint32_t k_strip_slots = 4;
constexpr std::uint32_t k_no_strip = ~0u;

}  // namespace

Status recode_jpeg_rows(JpegRowReader& reader, std::uint8_t quality, int fd, const std::string& damaged_text,
                        const std::function<void(float)>& progress) {
    const std::uint32_t width = reader.width(), height = reader.height();
    const PixelLayout layout = reader.layout();
    const std::size_t row_bytes = std::size_t(width) * bytes_per_pixel(layout);
    const std::uint32_t strips = (height + k_strip_rows - 1) / k_strip_rows;
    const std::uint32_t slots = std::min(k_strip_slots, strips);
    // The decoder writes every row of a strip before the strip is handed out.
    std::vector<SampleBuffer> buffers(slots);
    for (auto& b : buffers) b.resize(row_bytes * std::min(k_strip_rows, height));

    std::mutex mutex;
    std::condition_variable changed;
    std::uint32_t decoded = 0;  // strips ready
    std::uint32_t released = 0;  // strips the encoder is done with
    bool failed = false, stopped = false;

    auto decode = [&] {
        for (std::uint32_t s = 0; s < strips; ++s) {
            {
                std::unique_lock lock(mutex);
                changed.wait(lock, [&] { return stopped || s - released < slots; });
                if (stopped) return;
            }
            const std::uint32_t rows = std::min(k_strip_rows, height - s * k_strip_rows);
            const bool ok = reader.read(buffers[s % slots].data(), row_bytes, rows);
            {
                std::lock_guard lock(mutex);
                if (ok)
                    decoded = s + 1;
                else
                    failed = true;
            }
            changed.notify_all();
            if (!ok) return;
        }
    };

    std::uint32_t held = k_no_strip;
    auto next_row = [&](std::uint32_t y) -> const std::uint8_t* {
        const std::uint32_t s = y / k_strip_rows;
        if (s != held) {
            std::unique_lock lock(mutex);
            if (held != k_no_strip) {
                released = held + 1;
                changed.notify_all();
            }
            changed.wait(lock, [&] { return failed || decoded > s; });
            if (decoded <= s) return nullptr;
            held = s;
            lock.unlock();
            if (progress) progress(float(y) / float(height));
        }
        return buffers[s % slots].data() + std::size_t(y % k_strip_rows) * row_bytes;
    };

    Status written;
    run_on_workers(2, [&](std::size_t worker) {
        if (worker == 1) return decode();
        written = write_jpeg_file(width, height, layout, quality, next_row, fd);
        {
            std::lock_guard lock(mutex);
            stopped = true;
        }
        changed.notify_all();
    });
    if (failed) return error(damaged_text);
    if (written && progress) progress(1.0f);
    return written;
}

}  // namespace corvalind
