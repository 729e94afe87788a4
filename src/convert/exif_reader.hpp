#pragma once
// The TIFF structure that holds EXIF metadata (inside a JPEG's APP1 segment,
// or a whole TIFF file): its directories and their fields, as stored.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "base/result.hpp"

namespace corvalind {

// Which kind of directory a field stands in; sub-directories take the IFD
// number of the image directory that points at them.
enum class ExifDirectory : std::uint8_t { Image, Exif, Gps, Interop };

inline constexpr std::uint16_t k_tag_exif_ifd = 34665;
inline constexpr std::uint16_t k_tag_gps_ifd = 34853;
inline constexpr std::uint16_t k_tag_interop_ifd = 40965;
// In the Exif directory; makers' notes often count their own offsets from the TIFF header.
inline constexpr std::uint16_t k_tag_maker_note = 37500;

struct ExifField {
    std::uint16_t tag = 0;
    std::uint16_t type = 0;  // TIFF field type, 1 to 13
    std::uint32_t count = 0;
    ExifDirectory directory = ExifDirectory::Image;
    std::uint32_t ifd = 0;  // 0 for IFD0 and its sub-directories, 1 for IFD1 …
    // The count values in the structure's byte order. A value read from out of line stays in the structure's
    // buffer, at `value_offset`, and `value` is left empty: fields that share one value must not multiply it.
    std::vector<std::uint8_t> value;
    std::optional<std::uint32_t> value_offset;
};

struct ExifStructure {
    std::vector<std::uint8_t> buffer;  // from the TIFF header on; offsets count from its first byte
    bool little_endian = false;
    std::uint32_t image_directories = 0;  // IFD0, IFD1 … in the chain
    std::vector<ExifField> fields;  // directory pointers excluded; in the order read
};

// Bytes per value of a TIFF field type; 0 for a type TIFF does not define.
std::uint32_t exif_type_size(std::uint16_t type);

// Parses a TIFF structure. A bad header, a directory loop, directories that
// overlap, a directory or a value past the end, an empty directory or a field
// without values is refused with a text; fields of unknown types are passed
// over. Values may share or overlap bytes: they are not copied.
Result<ExifStructure> read_exif_structure(std::span<const std::uint8_t> tiff);

// The field's count values, in its structure's buffer or in the field itself.
std::span<const std::uint8_t> exif_field_value(const ExifStructure& structure, const ExifField& field);

// The TIFF structure of a JPEG's first APP1 "Exif" segment before its scan,
// without the six header bytes; none when there is no such segment.
std::optional<std::span<const std::uint8_t>> find_jpeg_exif_block(std::span<const std::uint8_t> jpeg);

// The field's values as unsigned integers when it is BYTE, SHORT or LONG.
std::optional<std::vector<std::uint32_t>> exif_unsigned_values(const ExifStructure& structure, const ExifField& field);

}  // namespace corvalind
