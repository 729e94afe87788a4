#include "imagefx/resize.hpp"

#include "convert/image_encoders.hpp"
#include "convert/resample.hpp"

namespace corvalind {

namespace {

// libwebp's limit on either side.
constexpr std::uint32_t k_webp_max_side = 16383;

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
    const Picture resized = resample(picture, width, height, ResampleFilter::Lanczos3);
    switch (encoding) {
        case ResizeEncoding::Jpeg92: {
            auto bytes = CV_TRY(encode_jpeg_bytes(resized, 92));
            return EncodedPicture{std::move(bytes), "jpg"};
        }
        case ResizeEncoding::WebPLossy90: {
            auto bytes = CV_TRY(encode_webp_lossy_bytes(resized, 90.0f));
            return EncodedPicture{std::move(bytes), "webp"};
        }
        case ResizeEncoding::Png: break;
    }
    auto bytes = CV_TRY(encode_png_bytes(resized));
    return EncodedPicture{std::move(bytes), "png"};
}

}  // namespace corvalind
