/*
 * Decides the name suffix, the format and the statistics name of an editor save from its kind,
 * then encodes and writes the output. Whole pictures, decoded bytes and rows made on demand share
 * the same table, so a kind gets the same name and format by each way in. PNG output is streamed
 * in rows; a JPEG is encoded from a whole picture, or row by row when the caller supplies rows in
 * turn.
 */
#include "lib/editor/editor_save_path.hpp"

#include <cstring>

#include "base/file_names.hpp"
#include "base/output_files.hpp"
#include "base/streamed_output.hpp"
#include "convert/image_encoders.hpp"
#include "convert/image_load.hpp"
#include "convert/jpeg_rows.hpp"

namespace corvalind {

namespace {

struct KindRow {
    std::string_view kind;
    EditorSaveKind save;
};

// These strings are literals, so views taken from a row stay valid for the whole run.
constexpr KindRow k_kinds[] = {
    {"bg", {" With Background", true, "Add BG"}},
    {"redact", {" Redacted", false, "Redact"}},
};
constexpr std::string_view k_other_suffix = " Edit";

constexpr std::uint8_t k_jpeg_quality = 92;

// Goes by the name and not the content, in any letter case: "A.JPG" counts, while a JPEG named
// "a.png" does not.
bool has_jpeg_extension(const std::filesystem::path& source) {
    const std::string ext = extension_unicode_lowered(source);
    return ext == "jpg" || ext == "jpeg";
}

// Streamed a strip of rows at a time: a composed picture of tens of
// megapixels is never held a second time as RGBA or as PNG bytes. Deflated
// by runs: the photos these saves mostly hold are smaller so, and several
// times quicker to write.
Status write_rgba_png(const Picture& picture, int fd) {
    if (picture.layout == PixelLayout::Rgba8)
        return write_png_file(
            picture.width, picture.height, PixelLayout::Rgba8,
            [&picture](std::uint32_t y, std::uint8_t* into) { std::memcpy(into, picture.row(y), picture.row_bytes()); },
            fd, PngDeflate::Runs);
    return write_png_file(
        picture.width, picture.height, PixelLayout::Rgba8,
        [&picture](std::uint32_t y, std::uint8_t* into) {
            // Converts just the row asked for and copies it out before the temporary is gone, so
            // the extra memory is one row per call.
            const Picture row = convert_picture(picture_row(picture, y), PixelLayout::Rgba8);
            std::memcpy(into, row.samples.data(), row.row_bytes());
        },
        fd, PngDeflate::Runs);
}

}  // namespace

EditorSaveKind editor_save_kind(std::string_view kind) {
    for (const KindRow& row : k_kinds)
        if (row.kind == kind) return row.save;
    // The statistics name is a view of the caller's text, not a copy: the text must outlive the
    // returned value.
    return {k_other_suffix, false, kind};
}

bool editor_save_writes_jpeg(const std::filesystem::path& source, std::string_view kind) {
    return !editor_save_kind(kind).always_png && has_jpeg_extension(source);
}

Result<std::filesystem::path> save_editor_jpeg_rows(const std::filesystem::path& source, std::uint32_t width,
                                                    std::uint32_t height, PixelLayout layout,
                                                    const std::function<const std::uint8_t*(std::uint32_t y)>& rows,
                                                    std::string_view kind) {
    // This function does not check that `kind` makes a JPEG: "bg" would get a .jpg too, so callers
    // ask editor_save_writes_jpeg first. For "photo.jpg" and "redact" the stem is "photo
    // Redacted".
    const std::string stem = file_stem_or_file(source) + std::string(editor_save_kind(kind).suffix);
    return write_streamed_output(output_folder_of(source), stem, "jpg", [&](int fd) {
        return write_jpeg_file(width, height, layout, k_jpeg_quality, rows, fd);
    });
}

Result<std::filesystem::path> save_editor_picture(const std::filesystem::path& source, const Picture& picture,
                                                  std::string_view kind) {
    const EditorSaveKind save = editor_save_kind(kind);
    const std::filesystem::path folder = output_folder_of(source);
    const std::string stem = file_stem_or_file(source) + std::string(save.suffix);
    // Only the source's extension matters here, not the picture's layout. "adjust" on a .jpeg
    // writes a JPEG; "bg" on the same file writes a PNG.
    if (editor_save_writes_jpeg(source, kind)) {
        auto jpeg = CV_TRY(encode_jpeg_bytes(picture, k_jpeg_quality));
        return write_output_file(folder, stem, "jpg", jpeg);
    }
    return write_streamed_output(folder, stem, "png", [&picture](int fd) { return write_rgba_png(picture, fd); });
}

Result<std::filesystem::path> save_editor_rows(const std::filesystem::path& source, const EditorRows& rows,
                                               std::string_view kind) {
    if (editor_save_writes_jpeg(source, kind)) {
        // The samples start out unset, so the loop below has to fill every row before the picture
        // is used.
        Picture picture = make_picture_unfilled(rows.width, rows.height, PixelLayout::Rgba8);
        for (std::uint32_t y = 0; y < rows.height; ++y) rows.row(y, picture.row(y));
        // Asked after the last row and before the encoder, so a source found damaged on the way
        // leaves no output behind.
        if (rows.whole) CV_TRY(rows.whole());
        return save_editor_picture(source, picture, kind);
    }
    const std::string stem = file_stem_or_file(source) + std::string(editor_save_kind(kind).suffix);
    return write_streamed_output(output_folder_of(source), stem, "png", [&rows](int fd) -> Status {
        // The check has to come after the PNG is written, since writing is what asks for the rows.
        // Its failure is returned from inside the writer, so that the output is given up rather
        // than kept.
        CV_TRY(write_png_file(rows.width, rows.height, PixelLayout::Rgba8, rows.row, fd, PngDeflate::Runs));
        if (rows.whole) return rows.whole();
        return {};
    });
}

Result<std::filesystem::path> save_editor_png_bytes(const std::filesystem::path& source,
                                                    std::span<const std::uint8_t> bytes, std::string_view kind) {
    // Decoding first means the bytes are never copied to disk as they came: a PNG sent for a .jpg
    // source is encoded again as a JPEG.
    auto picture = CV_TRY(load_image_from_bytes(bytes, file_name_or_default(source)));
    return save_editor_picture(source, picture, kind);
}

}  // namespace corvalind
