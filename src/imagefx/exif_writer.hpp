#pragma once
// Lays out a TIFF structure anew from fields and data blocks: every
// directory and new value at a fresh, word-aligned offset, with the fields
// that locate them made to match. What comes from the source buffer (values
// read from out of line, strips, tiles, thumbnails) is copied once per byte:
// values and blocks that share or overlap bytes there share them here, each
// run of such bytes keeping the parity of its source offset. The maker note
// keeps its source offset, so that offsets inside it counted from the TIFF
// header (as Canon's are) still find its values.

#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "base/refusals.hpp"
#include "base/result.hpp"
#include "convert/exif_reader.hpp"

namespace corvalind {

// Bytes that a pair of location fields of an image directory points at: strips (273, 279), tiles (324, 325) or
// the JPEG thumbnail (513, 514). Blocks with the same tags in one directory make one pair of fields, in order.
// The bytes lie in the layout's source buffer (anything else is copied as a block of its own).
struct ExifDataBlock {
    std::uint32_t ifd = 0;
    std::uint16_t offsets_tag = 0;
    std::uint16_t counts_tag = 0;
    std::span<const std::uint8_t> bytes;
};

struct ExifLayout {
    bool little_endian = false;
    // The buffer that the fields' value offsets and the blocks count from: the source structure's.
    std::span<const std::uint8_t> source;
    // Values in the layout's byte order. Directory pointers (Exif, GPS, interoperability) and the location fields
    // of the blocks are made by the writer and must not be among them.
    std::vector<ExifField> fields;
    std::vector<ExifDataBlock> blocks;
};

inline constexpr std::string_view k_exif_too_many_fields = k_refuse_too_many_fields.text;

// The whole structure from its header on; "Offset too large" when it cannot be addressed in 32 bits, "metadata
// has too many fields" when a directory would pass the 65,535 entries its count can say, "damaged metadata
// offsets" when a field's value offset leaves the source.
Result<std::vector<std::uint8_t>> write_exif_structure(const ExifLayout& layout);

}  // namespace corvalind
