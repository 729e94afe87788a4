#pragma once
// Writing EXIF tags (title, artist, comment, copyright) into a copy of a
// JPEG or TIFF picture, keeping its other metadata and its image data.

#include "base/result.hpp"
#include "convert/exif_reader.hpp"
#include "imagefx/exif_writer.hpp"

#include <nlohmann/json_fwd.hpp>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace corvalind {

// Writes `source` with the tags of `params` edited to `output`, a name the
// caller already reserved (the empty placeholder is replaced).
Status edit_image_exif_tags(const std::filesystem::path& source, const std::filesystem::path& output,
                            const nlohmann::json& params);

// One field to write into IFD0 or its Exif directory: a NUL-terminated ASCII value, or for UserComment its
// character code and text.
struct ExifEdit {
    std::uint16_t tag = 0;
    ExifDirectory directory = ExifDirectory::Image;
    std::string value;  // trimmed, never empty
};

// The edits of the form's keys (compared in ASCII lower case) in key order; blank values are no edit, and keys
// naming one field make one edit holding the later key's value.
std::vector<ExifEdit> exif_edits_from_params(const nlohmann::json& params);

// The byte ranges of a pair of location fields in one image directory; none when neither is there, "damaged
// metadata offsets" when one lacks its partner or a range leaves the buffer.
Result<std::vector<ExifDataBlock>> attach_source_data_blocks(const ExifStructure& source, std::uint32_t ifd,
                                                             std::uint16_t offsets_tag, std::uint16_t counts_tag);
Result<std::optional<ExifDataBlock>> attach_source_jpeg_thumbnail(const ExifStructure& source, std::uint32_t ifd);

// The source's fields with the edits in place of the fields they name, its strips, tiles and thumbnails, laid out
// anew in its byte order (big-endian without a source).
Result<std::vector<std::uint8_t>> build_exif_block_with_edits(const ExifStructure* source,
                                                              const std::vector<ExifEdit>& edits);

}  // namespace corvalind
