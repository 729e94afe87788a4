// The size check every decoder makes, in a file of its own: an encoder's
// file that holds its format's decoder too (jpeg.cpp, png.cpp) then links
// without the whole decoder table of image_load.cpp and the libraries behind
// it, so that a program that only writes pictures (the PDF benchmark's child)
// starts with the few libraries it uses.

#include "convert/image_decoders.hpp"

namespace corvalind {

std::optional<DecodeFailure> check_decode_limits(std::uint64_t width, std::uint64_t height,
                                                 std::uint64_t bytes_per_pixel, const ImageDecodeLimits& limits) {
    if (width > limits.max_width || height > limits.max_height) return DecodeFailure::TooLarge;
    if (width == 0 || height == 0) return DecodeFailure::Damaged;
    if (width * height * bytes_per_pixel > limits.max_alloc) return DecodeFailure::TooLarge;
    return std::nullopt;
}

}  // namespace corvalind
