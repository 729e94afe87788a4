#pragma once
// EXIF orientation: read from an EXIF block, applied to a picture.

#include <cstdint>
#include <span>

#include "convert/picture.hpp"

namespace corvalind {

// Orientation (1 to 8) from the TIFF structure of an EXIF block, with or
// without its leading "Exif\0\0"; 1 when absent or unreadable.
int exif_orientation(std::span<const std::uint8_t> exif);

// The orientation a decoder applies to an encoded file: from the first APP1
// "Exif" segment before a JPEG's scan, or from a PNG's eXIf chunk before its
// image data; 1 when absent or unreadable.
int jpeg_exif_orientation(std::span<const std::uint8_t> file);
int png_exif_orientation(std::span<const std::uint8_t> file);

// Applies the mirrors and rotations of the EXIF values 2 to 8; 5 to 8 swap
// width and height. Other values leave the picture as stored.
Picture apply_orientation(Picture picture, int orientation);

}  // namespace corvalind
