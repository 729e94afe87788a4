#pragma once
// The document, spreadsheet and subtitle conversions the conversion job
// runs, keyed by the source's extension and the target label.

#include <filesystem>
#include <string_view>

#include "base/result.hpp"

namespace corvalind {

// By the source's lower-cased extension and the target: txt or md to PDF,
// DOCX or EPUB; csv or tsv to PDF; docx to TXT, PDF or EPUB; epub to TXT, MD
// or DOCX; srt to VTT or TXT; vtt to SRT or TXT; written into `folder` under
// the source's stem and the target's lower-case extension. Other pairs fail
// with "can't convert .{ext}" or "can't convert {ext} to {target}".
Result<std::filesystem::path> convert_text_document(const std::filesystem::path& source, std::string_view target,
                                                    const std::filesystem::path& folder);

}  // namespace corvalind
