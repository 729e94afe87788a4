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

// JPEG encodes rows in turn: the resized rows go to it a strip at a time, never as a whole picture.
Result<EncodedBytes> resize_into_jpeg(const Picture& picture, std::uint32_t width, std::uint32_t height,
                                      std::uint8_t quality) {
    const StripResampler resampler(picture.width, picture.height, width, height, ResampleFilter::Lanczos3);
    width = resampler.width();
    height = resampler.height();
    const std::size_t row_bytes = std::size_t(width) * bytes_per_pixel(picture.layout);
    const auto strip_rows = std::uint32_t(std::clamp<std::size_t>(k_strip_bytes / std::max<std::size_t>(row_bytes, 1),
                                                                  k_min_strip_rows, k_max_strip_rows));
    // Each strip is resampled in full before its rows are read.
    Picture strip = make_picture_unfilled(width, std::min(strip_rows, height), picture.layout);
    std::uint32_t strip_top = 0, strip_end = 0;
    auto rows = [&](std::uint32_t y) -> const std::uint8_t* {
        if (y >= strip_end) {
            strip_top = y;
            strip_end = std::min(height, y + strip_rows);
            resampler.rows(picture, 0, strip_top, strip_end - strip_top, strip.samples.data());
        }
        return strip.row(y - strip_top);
    };
    return encode_jpeg_rows(width, height, picture.layout, quality, rows);
}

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
    if (encoding == ResizeEncoding::Jpeg92) {
        auto bytes = resize_into_jpeg(picture, width, height, 92);
        if (!bytes) return std::move(bytes).take_error();
        return EncodedPicture{std::move(bytes).value(), "jpg"};
    }
    Picture resized = resample(picture, width, height, ResampleFilter::Lanczos3);
    switch (encoding) {
        case ResizeEncoding::Jpeg92: break;
        case ResizeEncoding::WebPLossy90: {
            auto bytes = encode_webp_lossy_bytes(std::move(resized), 90.0f);
            if (!bytes) return std::move(bytes).take_error();
            return EncodedPicture{std::move(bytes).value(), "webp"};
        }
        case ResizeEncoding::Png: break;
    }
    auto bytes = encode_png_bytes(resized);
    if (!bytes) return std::move(bytes).take_error();
    return EncodedPicture{std::move(bytes).value(), "png"};
}

}  // namespace corvalind
