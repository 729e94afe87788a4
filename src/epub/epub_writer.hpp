#pragma once
// EPUB 3 books from TXT, Markdown, DOCX and PDF files.

#include <filesystem>

#include "lib/base/result.hpp"

namespace corvalind {

// Writes {stem}.epub into the folder and answers its path.
Result<std::filesystem::path> convert_to_epub(const std::filesystem::path& source,
                                              const std::filesystem::path& folder);

}  // namespace corvalind
