#pragma once
// The plain text of a Word document: the characters of its text runs, with
// tabs, line breaks and paragraph ends. Nothing else of it is read.

#include <filesystem>
#include <string>

#include "lib/base/result.hpp"

namespace corvalind {

// LF ends every paragraph; trailing LFs are removed.
Result<std::string> read_docx_text(const std::filesystem::path& path);

}  // namespace corvalind
