#pragma once
// The chapters of a book made from a TXT, Markdown, DOCX or PDF source.

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.hpp"
#include "epub/epub_writer.hpp"

namespace corvalind {

// By the source's lower-cased extension ("txt", "md", "docx", "pdf"); one
// chapter titled `title` for text sources, "Page {n}" per page for a PDF.
// Fails with "can't convert .{ext} to EPUB" for any other extension (the
// file is not opened), the reading texts, or the no-text text.
Result<std::vector<EpubChapter>> epub_chapters_from_source(const std::filesystem::path& source, std::string_view title);

}  // namespace corvalind
