#pragma once
// The plain text of a Word document: the characters of its text runs, with
// tabs, line breaks and paragraph ends. Nothing else of it is read.

#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

#include "base/result.hpp"

namespace corvalind {

// Walks word/document.xml: `paragraph` hears the text of every paragraph
// (its runs' text, a tab for "w:tab", an LF for "w:br" and "w:cr") at the
// paragraph's end, and what is left after the last one. References that
// cannot be resolved stay as written. Fails with the XML reader's text.
Status walk_docx_paragraphs(std::string_view xml, const std::function<void(std::string_view)>& paragraph);

// LF ends every paragraph; trailing LFs are removed.
Result<std::string> read_docx_text(const std::filesystem::path& path);

}  // namespace corvalind
