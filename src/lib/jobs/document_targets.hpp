#pragma once
// The document, spreadsheet and subtitle conversions the conversion job
// runs, keyed by the source's extension and the target label.

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.hpp"
#include "base/target_label.hpp"

namespace corvalind {

// By the source's lower-cased extension and the target: txt or md to PDF,
// DOCX or EPUB; csv or tsv to PDF; docx to TXT, PDF or EPUB; epub to TXT, MD
// or DOCX; srt to VTT or TXT; vtt to SRT or TXT; written into `folder` under
// the source's stem and the target's lower-case extension. Other pairs fail
// with "can't convert .{ext}" or "can't convert {ext} to {target}".
Result<std::filesystem::path> convert_text_document(const std::filesystem::path& source, const TargetLabel& target,
                                                    const std::filesystem::path& folder);

// The targets convert_text_document takes for a lower-cased extension, in the order the wheel offers them; none
// for an extension it does not convert.
std::vector<std::string> document_targets_of(std::string_view extension);

}  // namespace corvalind
