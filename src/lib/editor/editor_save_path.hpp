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

// `bytes` decoded by their content (any raster format the loader knows, its
// failures naming the source), then written as save_editor_picture does.
Result<std::filesystem::path> save_editor_png_bytes(const std::filesystem::path& source,
                                                    std::span<const std::uint8_t> bytes, std::string_view kind);

}  // namespace corvalind
