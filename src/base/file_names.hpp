#pragma once
// File names, the damaged-input text and free folders shared by every
// converter.

#include <filesystem>
#include <string>
#include <string_view>

#include "base/output_files.hpp"  // file_stem_or_file
#include "base/result.hpp"

namespace corvalind {

// The file name before its last dot; a name without a dot, or whose only dot
// leads it, is its own stem; no file name (or "." / "..") or an invalid
// UTF-8 stem gives "file".
std::string file_stem_or_file(const std::filesystem::path& path);
// The same with another stand-in.
std::string file_stem_or(const std::filesystem::path& path, std::string_view fallback);

// The file name's part after its last dot, lower-cased; empty for a name
// without a dot, one whose only dot leads it, no name, or invalid UTF-8.
std::string document_extension_key(const std::filesystem::path& path);

// "Couldn't read {name}: file is damaged." with file_name_or_default(path).
std::string damaged_file_message(const std::filesystem::path& path);
// The same text for a name already made displayable.
std::string damaged_file_message_for_name(std::string_view display_name);

// Creates parent/name, else "name (2)" ... "name (9999)", as one directory
// (the parent is never created). Answers the new folder.
Result<std::filesystem::path> create_free_folder_next_to(const std::filesystem::path& parent, std::string_view name);

}  // namespace corvalind
