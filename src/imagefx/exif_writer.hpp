#pragma once
// Lays out a TIFF structure anew from fields and data blocks: every
// directory, value and block at a fresh, word-aligned offset, with the
// fields that locate them made to match.

#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "base/result.hpp"
#include "convert/exif_reader.hpp"

namespace corvalind {

// Bytes that a pair of location fields of an image directory points at: strips (273, 279), tiles (324, 325) or
// the JPEG thumbnail (513, 514). Blocks with the same tags in one directory make one pair of fields, in order.
struct ExifDataBlock {
    std::uint32_t ifd = 0;
    std::uint16_t offsets_tag = 0;
    std::uint16_t counts_tag = 0;
    std::span<const std::uint8_t> bytes;
};

struct ExifLayout {
    bool little_endian = false;
    // Values in the layout's byte order. Directory pointers (Exif, GPS, interoperability) and the location fields
    // of the blocks are made by the writer and must not be among them.
    std::vector<ExifField> fields;
    std::vector<ExifDataBlock> blocks;
};

inline constexpr std::string_view k_exif_too_many_fields = "metadata has too many fields";

// The whole structure from its header on; "Offset too large" when it cannot be addressed in 32 bits, "metadata
// has too many fields" when a directory would pass the 65,535 entries its count can say.
Result<std::vector<std::uint8_t>> write_exif_structure(const ExifLayout& layout);

}  // namespace corvalind
