#pragma once
// The tool window's thumbnails: a picture fitted into 160 × 160 (small ones
// enlarged), 8-bit RGB without alpha, baseline JPEG of quality 75.

#include <cstdint>
#include <filesystem>

#include "base/result.hpp"
#include "convert/image_encoders.hpp"

namespace corvalind {

inline constexpr std::uint32_t k_thumbnail_box = 160;

struct ThumbnailSize {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    friend bool operator==(const ThumbnailSize&, const ThumbnailSize&) = default;
};

// Fit into the box keeping the aspect, each side rounded and at least 1.
ThumbnailSize thumbnail_size(std::uint32_t width, std::uint32_t height);

// The JPEG bytes; the loader's or the encoder's text on failure.
Result<EncodedBytes> thumbnail_jpeg_bytes(const std::filesystem::path& path);

}  // namespace corvalind
