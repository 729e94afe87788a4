#pragma once
// How the editor's saves name their outputs after the source file.

#include <filesystem>
#include <string>

namespace corvalind {

// The text after the last "." of the file name, in Unicode lower case. A name
// whose only "." is its first character, "..", a name without "." and an
// extension that is not valid UTF-8 have none (empty text).
std::string editor_source_extension(const std::filesystem::path& source);

// The file name up to its last "." (the whole name when the only "." is the
// first character); "file" when the name is missing or not valid UTF-8.
std::string editor_output_stem(const std::filesystem::path& source);

}  // namespace corvalind
