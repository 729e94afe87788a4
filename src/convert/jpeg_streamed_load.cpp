/*
 * Decodes a JPEG into one whole picture in the background while other threads already use its
 * upper rows. start turns away files this path does not take, sizes the picture and runs decode on
 * a thread. decode publishes each finished group of rows by raising m_done under m_lock, and
 * wait_rows and finish sleep on m_progress until enough rows are there or m_failed is set.
 */
#include "convert/jpeg_streamed_load.hpp"

#include <algorithm>
#include <system_error>

#include "base/file_names.hpp"
#include "convert/colour_space.hpp"
#include "convert/image_format.hpp"
#include "convert/image_load.hpp"
#include "convert/jpeg_rows.hpp"
#include "convert/orientation.hpp"
#include "convert/srgb_conversion.hpp"

namespace corvalind {

namespace {

// Published a few row groups at a time: often enough that a reader never
// waits long, seldom enough that the lock costs nothing.
constexpr std::uint32_t k_rows_at_once = 32;

}  // namespace

std::optional<Result<std::unique_ptr<StreamedJpegLoad>>> StreamedJpegLoad::start(const std::filesystem::path& path,
                                                                                 std::uint32_t longest_side,
                                                                                 PixelLayout layout) {
    auto read = read_raster_image_file(path);
    if (!read) return std::nullopt;
    if (!*read) return Result<std::unique_ptr<StreamedJpegLoad>>(std::move(*read).take_error());
    std::vector<std::uint8_t>& bytes = **read;
    if (sniff_image_format(bytes) != ImageFormat::Jpeg) return std::nullopt;
    const int orientation = jpeg_exif_orientation(bytes);
    if (orientation >= 2 && orientation <= 8) return std::nullopt;

    std::unique_ptr<StreamedJpegLoad> load(new StreamedJpegLoad());
    // Moved into the object before the reader opens it, because the reader decodes from these
    // bytes for as long as it lives.
    load->m_bytes = std::move(bytes);
    load->m_name = file_name_or_default(path);
    auto opened = JpegRowReader::open(load->m_bytes, ImageDecodeLimits{});
    // The loader's own texts for a file it cannot decode.
    if (std::holds_alternative<DecodeFailure>(opened)) return std::nullopt;
    load->m_reader = std::move(std::get<std::unique_ptr<JpegRowReader>>(opened));
    JpegRowReader& reader = *load->m_reader;
    if (std::max(reader.full_width(), reader.full_height()) > longest_side || reader.layout() != layout)
        return std::nullopt;
    if (!colour_is_srgb(jpeg_colour_space(load->m_bytes), reader.layout() == PixelLayout::Grey8 ? 1 : 3))
        return std::nullopt;
    if (!reader.start()) return std::nullopt;
    load->m_picture = make_picture_unfilled(reader.width(), reader.height(), reader.layout());
    try {
        load->m_thread = std::thread([raw = load.get()] { raw->decode(); });
    } catch (const std::system_error&) {
        // When no thread can be had, the whole picture is decoded here before start returns, and
        // later waits end at once.
        load->decode();
    }
    return Result<std::unique_ptr<StreamedJpegLoad>>(std::move(load));
}

StreamedJpegLoad::~StreamedJpegLoad() {
    if (m_thread.joinable()) m_thread.join();
}

void StreamedJpegLoad::decode() {
    const std::uint32_t height = m_picture.height;
    for (std::uint32_t y = 0; y < height;) {
        const std::uint32_t count = std::min(k_rows_at_once, height - y);
        const bool ok = m_reader->read(m_picture.row(y), m_picture.row_bytes(), count);
        {
            // The rows are written outside the lock; raising m_done under it is what makes them
            // visible to a waiter. A height of 100 is published as 32, 64, 96 and 100.
            std::lock_guard held(m_lock);
            if (ok)
                m_done = y + count;
            else
                m_failed = true;
        }
        m_progress.notify_all();
        if (!ok) return;
        y += count;
    }
}

bool StreamedJpegLoad::wait_rows(std::uint32_t count) {
    // Held to the height: m_done never passes it, so a larger count would never be met.
    count = std::min(count, m_picture.height);
    std::unique_lock held(m_lock);
    m_progress.wait(held, [&] { return m_failed || m_done >= count; });
    // Rows published before a failure still count: if the third group fails, wait_rows(64) is true
    // and wait_rows(65) false.
    return m_done >= count;
}

Status StreamedJpegLoad::finish() {
    if (!wait_rows(m_picture.height)) return error(image_damaged_text(m_name));
    return {};
}

}  // namespace corvalind
