#pragma once
// The one way an editor save names, encodes and writes its picture, chosen
// by the kind of edit:
//
//   kind       after the stem        format                                  counted as
//   "bg"       " With Background"    an RGBA PNG                             "Add BG"
//   "redact"   " Redacted"           JPEG 92 for a .jpg or .jpeg source,     "Redact"
//                                    else an RGBA PNG
//   any other  " Edit"               as "redact"                             the kind itself
//
// Kinds are compared byte for byte: "Bg" is another kind. The output goes
// beside the source under a free name, through its flushed sibling.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <span>
#include <string_view>

#include "base/result.hpp"
#include "convert/picture.hpp"

namespace corvalind {

struct EditorSaveKind {
    std::string_view suffix;
    bool always_png = false;
    std::string_view statistics_item;  // for a kind outside the table, the kind given
};

EditorSaveKind editor_save_kind(std::string_view kind);

// `picture` (any layout) written as `kind` says; answers the output's path.
Result<std::filesystem::path> save_editor_picture(const std::filesystem::path& source, const Picture& picture,
                                                  std::string_view kind);

// A picture handed over a row at a time, straight Rgba8, made as it is
// written: `row` may be asked for a row more than once, in any order and
// from several threads at once.
struct EditorRows {
    std::uint32_t width = 0, height = 0;
    std::function<void(std::uint32_t y, std::uint8_t* rgba)> row;
    // Asked once every row was: a failure (a source that turned out
    // damaged while the rows were made) writes no file.
    std::function<Status()> whole = {};
};

// Those rows written as `kind` says, as save_editor_picture writes a picture
// of them: a PNG is composed strip by strip as it is written, and never held
// whole.
Result<std::filesystem::path> save_editor_rows(const std::filesystem::path& source, const EditorRows& rows,
                                               std::string_view kind);

// Whether `kind` writes a JPEG for this source, else a PNG.
bool editor_save_writes_jpeg(const std::filesystem::path& source, std::string_view kind);

// A picture handed over a row at a time in turn, as JpegRowSource hands
// them (null stops it), written as save_editor_picture writes that picture
// where `kind` makes a JPEG of it: each row is encoded as it comes.
Result<std::filesystem::path> save_editor_jpeg_rows(const std::filesystem::path& source, std::uint32_t width,
                                                    std::uint32_t height, PixelLayout layout,
                                                    const std::function<const std::uint8_t*(std::uint32_t y)>& rows,
                                                    std::string_view kind);

// `bytes` decoded by their content (any raster format the loader knows, its
// failures naming the source), then written as save_editor_picture does.
Result<std::filesystem::path> save_editor_png_bytes(const std::filesystem::path& source,
                                                    std::span<const std::uint8_t> bytes, std::string_view kind);

}  // namespace corvalind
