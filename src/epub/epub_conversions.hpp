#pragma once
// The conversions into and out of EPUB books.

#include <filesystem>

#include "base/result.hpp"
#include "base/target_label.hpp"

namespace corvalind {

// An EPUB to TXT, MD or DOCX in `folder`; other targets fail with
// "can't convert epub to {target}".
Result<std::filesystem::path> convert_epub_document(const std::filesystem::path& source, const TargetLabel& target,
                                                    const std::filesystem::path& folder);

// An EPUB 3 book from a TXT, MD, DOCX or PDF file, "{stem}.epub" in `folder`.
Result<std::filesystem::path> convert_to_epub(const std::filesystem::path& source, const std::filesystem::path& folder);

}  // namespace corvalind
