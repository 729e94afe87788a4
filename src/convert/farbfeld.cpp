// farbfeld: 16-bit big-endian RGBA.

#include <cstring>

#include "convert/byte_io.hpp"
#include "convert/image_decoders.hpp"

namespace corvalind {

// Width and height stand at bytes 8 and 12, samples from byte 16. The limits are checked before
// the picture is allocated, and bytes after the last sample are ignored.
DecodeResult decode_farbfeld(ImageBytes bytes, const ImageDecodeLimits& limits) {
    if (bytes.size() < 16) return DecodeFailure::Damaged;
    const std::uint32_t w = read_be32(bytes, 8), h = read_be32(bytes, 12);
    if (auto f = check_decode_limits(w, h, 8, limits)) return *f;
    const std::size_t samples = std::size_t(w) * h * 4;
    if (bytes.size() - 16 < samples * 2) return DecodeFailure::Damaged;
    Picture p = make_picture(w, h, PixelLayout::Rgba16);
    for (std::size_t i = 0; i < samples; ++i) {
        const std::uint16_t v = read_be16(bytes, 16 + 2 * i);
        // Samples are kept in the machine's own byte order, not the file's.
        std::memcpy(&p.samples[2 * i], &v, 2);
    }
    return Decoded{std::move(p), 1};
}

}  // namespace corvalind
