/*
 * Decodes the picture bytes handed over by the editor, encodes them again and writes the result
 * under a name derived from the source path. The kind selects a table row, which fixes the name
 * suffix and the output format; the pixels come from the bytes alone, while the path supplies
 * folder, stem and extension. A failed decode or encode returns before anything is written.
 */
#include "imagefx/editor_save.hpp"

#include <string_view>

#include "base/file_names.hpp"
#include "base/output_files.hpp"
#include "base/text_case.hpp"
#include "convert/image_encoders.hpp"
#include "convert/image_load.hpp"

namespace corvalind {

namespace {

enum class SaveFormat {
    Png,           // always an RGBA PNG
    JpegOrPng,     // JPEG 92 for a .jpg or .jpeg source, else an RGBA PNG
};

struct KindRow {
    std::string_view kind;  // compared byte for byte
    std::string_view suffix;
    SaveFormat format;
};

constexpr KindRow k_kinds[] = {
    {"bg", " With Background", SaveFormat::Png},
    {"redact", " Redacted", SaveFormat::JpegOrPng},
};
// Catches each kind the table lacks, including one in different case: "Redact" gets " Edit", not "
// Redacted".
constexpr KindRow k_other_kind{"", " Edit", SaveFormat::JpegOrPng};

constexpr std::uint8_t k_jpeg_quality = 92;

const KindRow& row_for(const std::string& kind) {
    for (const auto& row : k_kinds)
        if (row.kind == kind) return row;
    return k_other_kind;
}

// The text after the last "." of the file name, lower-cased.
bool has_jpeg_extension(const std::filesystem::path& source) {
    const std::string name = source.filename().string();
    const auto dot = name.rfind('.');
    if (dot == std::string::npos) return false;
    // "a.b.JPG" yields "jpg", and a name without a dot has already returned false and so becomes a
    // PNG.
    const std::string ext = utf8_to_lower(std::string_view(name).substr(dot + 1));
    return ext == "jpg" || ext == "jpeg";
}

}  // namespace

Result<std::filesystem::path> save_editor_png_bytes(const std::filesystem::path& source,
                                                    std::span<const std::uint8_t> bytes, const std::string& kind) {
    const KindRow& row = row_for(kind);
    const bool jpeg = row.format == SaveFormat::JpegOrPng && has_jpeg_extension(source);
    auto picture = CV_TRY(load_image_from_bytes(bytes, file_name_or_default(source)));
    // The JPEG branch takes the picture in its decoded layout; just the PNG branch converts to
    // Rgba8 first.
    auto encoded = CV_TRY(jpeg ? encode_jpeg_bytes(picture, k_jpeg_quality)
                        : encode_png_bytes(convert_picture(picture, PixelLayout::Rgba8)));
    return write_output_file(output_folder_of(source), file_stem_or_file(source) + std::string(row.suffix),
                             jpeg ? "jpg" : "png", encoded);
}

}  // namespace corvalind
