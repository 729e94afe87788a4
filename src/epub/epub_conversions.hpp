#pragma once
// EPUB books as TXT, Markdown or DOCX files.

#include <filesystem>
#include <string_view>

#include "lib/base/result.hpp"

namespace corvalind {

// Targets "TXT", "MD" and "DOCX" in any letter case.
Result<std::filesystem::path> convert_epub_document(const std::filesystem::path& source, std::string_view target,
                                                    const std::filesystem::path& folder);

}  // namespace corvalind
