/*
 * Turns a picture file into a small JPEG: load at reduced size, box-filter to the final size, drop
 * to 8-bit RGB, encode.
 */
#include "imagefx/thumbnail.hpp"

#include <algorithm>
#include <cmath>

#include "convert/image_load.hpp"
#include "convert/resample.hpp"

namespace corvalind {

namespace {

constexpr std::uint8_t k_thumbnail_quality = 75;

// The floor matters for thin pictures: 4000 × 10 scales by 0.04 to 160 × 0.4, which rounds to 0
// and becomes 1.
std::uint32_t rounded_side(double v) { return std::uint32_t(std::max(1.0, std::round(v))); }

}  // namespace

ThumbnailSize thumbnail_size(std::uint32_t width, std::uint32_t height) {
    const double box = k_thumbnail_box;
    // The tighter side decides: 4000 × 3000 gives 0.04 and 160 × 120.
    const double r = std::min(box / width, box / height);
    return {rounded_side(width * r), rounded_side(height * r)};
}

Result<EncodedBytes> thumbnail_jpeg_bytes(const std::filesystem::path& path) {
    // A large JPEG needs no more than twice the thumbnail from its decoder.
    auto twice_the_thumbnail = [](std::uint32_t w, std::uint32_t h) {
        const ThumbnailSize size = thumbnail_size(w, h);
        return std::pair{2 * size.width, 2 * size.height};
    };
    auto loaded = CV_TRY(load_image_reduced(path, twice_the_thumbnail));
    // Taken from the full size, since the reduced picture's sides may be rounded.
    const ThumbnailSize size = thumbnail_size(loaded.full_width, loaded.full_height);
    const Picture scaled = resample(loaded.picture, size.width, size.height, ResampleFilter::Box);
    return encode_jpeg_bytes(convert_picture(scaled, PixelLayout::Rgb8), k_thumbnail_quality);
}

}  // namespace corvalind
