#pragma once
// File names and the damaged-input text shared by every converter.

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "base/result.hpp"

namespace corvalind {

// The most bytes one file name (a path component) may hold.
inline constexpr std::size_t k_file_name_max = 255;

// The last path component (trailing slashes ignored) when it is valid UTF-8,
// else "file".
std::string file_name_or_default(const std::filesystem::path& path);

// The folder outputs beside `source` go to: its parent, "." when it has none.
std::filesystem::path output_folder_of(const std::filesystem::path& source);

// The file name before its last dot; a name without a dot, or whose only dot
// leads it, is its own stem; no file name (or "." / "..") or an invalid
// UTF-8 stem gives "file".
std::string file_stem_or_file(const std::filesystem::path& path);
// The same with another stand-in.
std::string file_stem_or(const std::filesystem::path& path, std::string_view fallback);

// Where the dot that starts the extension stands in a file name: its last
// dot, unless that leads the name; none for "..".
std::optional<std::size_t> extension_dot(std::string_view name);

// The extensions of a path's file name (the part after extension_dot),
// empty for a name without one. As written, byte for byte:
std::string extension_as_written(const std::filesystem::path& path);
// A to Z lower-cased; empty also when the extension is not valid UTF-8:
std::string extension_ascii_lowered(const std::filesystem::path& path);
// Lower-cased by the full Unicode rules; empty also when not valid UTF-8:
std::string extension_unicode_lowered(const std::filesystem::path& path);

// The part after the file name's last dot even when that dot leads the name
// (".pdf" gives "pdf"), A to Z lower-cased; empty without a dot.
std::string text_after_last_dot_ascii_lowered(const std::filesystem::path& path);

// "Couldn't read {name}: file is damaged." with file_name_or_default(path).
std::string damaged_file_message(const std::filesystem::path& path);
// The same text for a name already made displayable.
std::string damaged_file_message_for_name(std::string_view display_name);

}  // namespace corvalind
