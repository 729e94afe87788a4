#pragma once
// A copy of a picture without its metadata. PNG and JPEG lose their metadata
// chunks and segments with the picture data untouched; other formats, and
// files whose structure the byte passes cannot follow, are decoded and
// encoded again, which drops everything but the pixels.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "base/result.hpp"

namespace corvalind {

struct CleanedPicture {
    std::vector<std::uint8_t> bytes;
    std::string extension;  // of the output, without its dot
};

// Reads and cleans one file; failures are the reader's or loader's texts.
Result<CleanedPicture> clean_picture_metadata(const std::filesystem::path& source);

// The byte passes; none when the structure cannot be followed.
// JPEG: SOI, the segments but APP1 (EXIF, XMP), APP2 "MPF", APP11 (JUMBF,
// C2PA), APP13 (IPTC) and COM, every scan to the EOI that ends the primary
// image; what follows that EOI (secondary images, trailers) is gone.
std::optional<std::vector<std::uint8_t>> strip_jpeg_metadata(std::span<const std::uint8_t> bytes);
// PNG: every chunk up to IEND but eXIf, iTXt, tEXt, tIME, zTXt and caBX.
std::optional<std::vector<std::uint8_t>> strip_png_metadata(std::span<const std::uint8_t> bytes);

}  // namespace corvalind
