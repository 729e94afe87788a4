#pragma once
// The editor's compress tool: the picture, optionally capped on its longer
// side, as JPEG when its layout has no alpha and as lossy WebP when it has.
// The estimate and the save run the same code on the same cached picture,
// so a save writes exactly the estimated number of bytes.

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "base/refusals.hpp"
#include "base/result.hpp"
#include "convert/image_encoders.hpp"

namespace corvalind {

struct CompressedImage {
    EncodedBytes bytes;
    std::string ext;  // "jpg" or "webp"
};

// WebP holds at most 16383 px a side; compress_image_bytes answers this text
// for a larger one, which the commands show as their too-large message.
inline constexpr std::string_view k_compress_too_large = k_refuse_webp_size.text;

// `max_edge` 0 keeps the size; a quality above 100 counts as 100. Writes nothing.
Result<CompressedImage> compress_image_bytes(const std::filesystem::path& path, std::uint8_t quality,
                                             std::uint32_t max_edge);

// compress_image_bytes written beside the source as "{stem} Compressed.{ext}".
Result<std::filesystem::path> save_compressed_image(const std::filesystem::path& path, std::uint8_t quality,
                                                    std::uint32_t max_edge);

}  // namespace corvalind
