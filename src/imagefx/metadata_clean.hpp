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

struct ByteRange {
    std::size_t offset = 0, length = 0;
};

// The output is the kept ranges of `bytes` in order: the byte passes keep
// the source's bytes and name what stays, so nothing is copied before it is
// written; a re-encode keeps all of its own bytes.
struct CleanedPicture {
    std::vector<std::uint8_t> bytes;
    std::vector<ByteRange> kept;
    std::string extension;  // of the output, without its dot
};

// Reads and cleans one file; failures are the reader's or loader's texts.
Result<CleanedPicture> clean_picture_metadata(const std::filesystem::path& source);

// Writes the kept ranges to the descriptor; fails with the system's text.
Status write_cleaned_picture(const CleanedPicture& picture, int fd);

// The byte passes: the ranges of the source that make the clean file; none
// when the structure cannot be followed.
// JPEG: SOI, the segments but APP1 (EXIF, XMP), APP2 "MPF", APP11 (JUMBF,
// C2PA), APP13 (IPTC) and COM, every scan to the EOI that ends the primary
// image; what follows that EOI (secondary images, trailers) is gone.
std::optional<std::vector<ByteRange>> strip_jpeg_metadata(std::span<const std::uint8_t> bytes);
// PNG: every chunk up to IEND but eXIf, iTXt, tEXt, tIME, zTXt and caBX.
std::optional<std::vector<ByteRange>> strip_png_metadata(std::span<const std::uint8_t> bytes);

}  // namespace corvalind
