#pragma once
// Picture formats recognised by their first bytes; the file name plays no part.
// The signatures sit beside the decoders in one table (image_load.cpp).

#include <cstdint>
#include <optional>
#include <span>

namespace corvalind {

enum class ImageFormat {
    Png,
    Jpeg,
    Gif,
    WebP,
    Tiff,
    Dds,
    Bmp,
    Ico,
    RadianceHdr,
    Avif,
    OpenExr,
    Qoi,
    Pnm,
    Farbfeld,
};

// Looks at most at the first 16 bytes.
std::optional<ImageFormat> sniff_image_format(std::span<const std::uint8_t> head);

}  // namespace corvalind
