#pragma once
// Names, the damaged-input text and free folders shared by every document
// and archive converter.

#include <filesystem>
#include <string>
#include <string_view>

#include "base/output_files.hpp"  // file_stem_or_file
#include "base/result.hpp"

namespace corvalind {

// "Couldn't read {name}: file is damaged." with file_name_or_default(path).
std::string damaged_file_message(const std::filesystem::path& path);
// The same text for a name already made displayable.
std::string damaged_file_message_for_name(std::string_view display_name);

// Creates parent/name, else "name (2)" ... "name (9999)", as one directory
// (the parent is never created). Answers the new folder.
Result<std::filesystem::path> create_free_folder_next_to(const std::filesystem::path& parent, std::string_view name);

}  // namespace corvalind
