#include "imagefx/resize.hpp"

#include <algorithm>

#include "convert/image_encoders.hpp"
#include "convert/jpeg_rows.hpp"
#include "convert/resample.hpp"

namespace corvalind {

namespace {

// libwebp's limit on either side.
constexpr std::uint32_t k_webp_max_side = 16383;

// Output strips of about this many bytes, each spread over the machine's threads.
constexpr std::size_t k_strip_bytes = 8u << 20;
constexpr std::uint32_t k_min_strip_rows = 16, k_max_strip_rows = 256;

// Resized rows a strip at a time, each strip spread over the machine's threads.
class ResizedStrips {
public:
    ResizedStrips(const Picture& picture, std::uint32_t width, std::uint32_t height)
        : m_picture(picture), m_resampler(picture.width, picture.height, width, height, ResampleFilter::Lanczos3) {
        const std::size_t row_bytes = std::size_t(m_resampler.width()) * bytes_per_pixel(picture.layout);
        m_rows = std::uint32_t(std::clamp<std::size_t>(k_strip_bytes / std::max<std::size_t>(row_bytes, 1),
                                                       k_min_strip_rows, k_max_strip_rows));
        m_rows -= m_rows % k_min_strip_rows;  // whole strips for encoders that take even counts
        m_strip = make_picture_unfilled(m_resampler.width(), std::min(m_rows, m_resampler.height()), picture.layout);
    }
    std::uint32_t width() const { return m_resampler.width(); }
    std::uint32_t height() const { return m_resampler.height(); }

    // Row y, asked for in turn from the top; the strip holding it is resampled in full first.
    const std::uint8_t* row(std::uint32_t y) {
        if (y >= m_end) {
            m_top = y;
            m_end = std::min(height(), y + m_rows);
            m_resampler.rows(m_picture, 0, m_top, m_end - m_top, m_strip.samples.data());
        }
        return m_strip.row(y - m_top);
    }
    // Rows [y, y + count), within one strip when strips are asked for in the same steps.
    Picture rows(std::uint32_t y, std::uint32_t count) {
        row(y);
        return picture_rows(m_strip, y - m_top, std::min(count, m_end - y));
    }

private:
    const Picture& m_picture;
    StripResampler m_resampler;
    std::uint32_t m_rows = 0;
    Picture m_strip;
    std::uint32_t m_top = 0, m_end = 0;
};

// The lossy encoders take the resized rows as they come, never as a whole picture.
Result<EncodedBytes> resize_into_jpeg(const Picture& picture, std::uint32_t width, std::uint32_t height) {
    ResizedStrips strips(picture, width, height);
    return encode_jpeg_rows(strips.width(), strips.height(), picture.layout, 92,
                            [&](std::uint32_t y) { return strips.row(y); });
}

Result<EncodedBytes> resize_into_webp(const Picture& picture, std::uint32_t width, std::uint32_t height) {
    ResizedStrips strips(picture, width, height);
    return encode_webp_lossy_strips(strips.width(), strips.height(), picture.layout, 90.0f,
                                    [&](std::uint32_t y, std::uint32_t count) { return strips.rows(y, count); });
}

Result<EncodedBytes> resize_into_png(const Picture& picture, std::uint32_t width, std::uint32_t height) {
    return encode_png_bytes(resample(picture, width, height, ResampleFilter::Lanczos3));
}

struct EncodingRow {
    ResizeEncoding encoding;
    std::string_view extension;
    Result<EncodedBytes> (*resize)(const Picture&, std::uint32_t width, std::uint32_t height);
};

constexpr EncodingRow k_encodings[] = {
    {ResizeEncoding::Jpeg92, "jpg", resize_into_jpeg},
    {ResizeEncoding::WebPLossy90, "webp", resize_into_webp},
    {ResizeEncoding::Png, "png", resize_into_png},
};

}  // namespace

bool resize_size_allowed(std::uint32_t width, std::uint32_t height) {
    return width >= 1 && width <= k_resize_max_side && height >= 1 && height <= k_resize_max_side;
}

ResizeEncoding resize_encoding_for_extension(std::string_view extension) {
    if (extension == "jpg" || extension == "jpeg") return ResizeEncoding::Jpeg92;
    if (extension == "webp") return ResizeEncoding::WebPLossy90;
    return ResizeEncoding::Png;
}

bool resize_fits_budget(PixelLayout layout, std::uint32_t width, std::uint32_t height, ResizeEncoding encoding) {
    const std::uint64_t pixels = std::uint64_t(width) * height;
    if (pixels * bytes_per_pixel(layout) > k_picture_buffer_budget) return false;
    if (encoding == ResizeEncoding::WebPLossy90 && (width > k_webp_max_side || height > k_webp_max_side)) return false;
    // The lossy encoders take 8-bit RGB or RGBA and convert to it first.
    if (encoding != ResizeEncoding::Png && pixels * 4 > k_picture_buffer_budget) return false;
    return true;
}

Result<EncodedPicture> resize_and_encode_picture(const Picture& picture, std::uint32_t width, std::uint32_t height,
                                                 ResizeEncoding encoding) {
    const EncodingRow* row = &k_encodings[std::size(k_encodings) - 1];
    for (const auto& r : k_encodings)
        if (r.encoding == encoding) row = &r;
    auto bytes = CV_TRY(row->resize(picture, width, height));
    return EncodedPicture{std::move(bytes), std::string(row->extension)};
}

}  // namespace corvalind
