#pragma once
// The raster decoders behind the loader, one file per format. Each gets the
// whole encoded file and the limits, and answers the picture in its own
// layout with the EXIF orientation and the colour description it found, or
// why it failed.

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <utility>
#include <variant>

#include "convert/colour_space.hpp"
#include "convert/picture.hpp"

namespace corvalind {

struct ImageDecodeLimits {
    std::uint32_t max_width = 32768;
    std::uint32_t max_height = 32768;
    std::uint64_t max_alloc = 1ull << 30;
};

enum class DecodeFailure { Damaged, TooLarge };

struct Decoded {
    Decoded(Picture decoded, int exif_orientation, ColourSpace colour_space = {})
        : picture(std::move(decoded)), orientation(exif_orientation), colour(std::move(colour_space)) {}
    Picture picture;
    int orientation = 1;
    ColourSpace colour;
};

using DecodeResult = std::variant<Decoded, DecodeFailure>;
using ImageBytes = std::span<const std::uint8_t>;

// Refuses a size beyond the limits (before anything is allocated) and an empty one.
std::optional<DecodeFailure> check_decode_limits(std::uint64_t width, std::uint64_t height,
                                                 std::uint64_t bytes_per_pixel, const ImageDecodeLimits& limits);

DecodeResult decode_png(ImageBytes bytes, const ImageDecodeLimits& limits);
DecodeResult decode_jpeg(ImageBytes bytes, const ImageDecodeLimits& limits);
// The full-scale size of a JPEG with its orientation applied.
struct JpegFullSize {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
};
// The smallest oriented size a reduced decode must keep, given the full oriented size.
using JpegMinimumSize = std::function<std::pair<std::uint32_t, std::uint32_t>(std::uint32_t, std::uint32_t)>;
// At the smallest DCT scale (1/8 to 1) that keeps at least `wanted`; for display only.
DecodeResult decode_jpeg_reduced(ImageBytes bytes, const ImageDecodeLimits& limits, const JpegMinimumSize& wanted,
                                 JpegFullSize& full);
DecodeResult decode_gif(ImageBytes bytes, const ImageDecodeLimits& limits);
DecodeResult decode_webp(ImageBytes bytes, const ImageDecodeLimits& limits);
DecodeResult decode_tiff(ImageBytes bytes, const ImageDecodeLimits& limits);
DecodeResult decode_bmp(ImageBytes bytes, const ImageDecodeLimits& limits);
DecodeResult decode_ico(ImageBytes bytes, const ImageDecodeLimits& limits);
DecodeResult decode_pnm(ImageBytes bytes, const ImageDecodeLimits& limits);
DecodeResult decode_qoi(ImageBytes bytes, const ImageDecodeLimits& limits);
DecodeResult decode_farbfeld(ImageBytes bytes, const ImageDecodeLimits& limits);
DecodeResult decode_radiance_hdr(ImageBytes bytes, const ImageDecodeLimits& limits);
DecodeResult decode_dds(ImageBytes bytes, const ImageDecodeLimits& limits);
// OpenEXR to RgbF32, or RgbaF32 when the file has an alpha channel.
DecodeResult decode_openexr(ImageBytes bytes, const ImageDecodeLimits& limits);
// HEIC, HEIF and AVIF; the transformations stored in the file are applied.
DecodeResult decode_heif(ImageBytes bytes, const ImageDecodeLimits& limits);

}  // namespace corvalind

#include <string>

#include "base/result.hpp"

namespace corvalind {

// Renders an SVG document at its natural size onto a transparent Rgba8
// canvas; failures are the loader's finished texts.
Result<Picture> render_svg_picture(ImageBytes document, const std::string& display_name);

}  // namespace corvalind

namespace corvalind {

// A device-independent bitmap that starts with its info header, as inside
// BMP and ICO files. `pixels_at` is where the pixel rows start, counted from
// the header (0: right after the header, masks and palette). Icons carry an
// AND mask after the rows and store twice the height.
DecodeResult decode_dib(ImageBytes dib, std::size_t pixels_at, bool icon, const ImageDecodeLimits& limits);

}  // namespace corvalind
