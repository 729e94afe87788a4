#pragma once
// The one entry through which the conversion job converts CSV and TSV
// tables, subtitles and, for PDF output, text documents: the converter is
// picked by the source's extension and the target label.

#include <filesystem>
#include <string>
#include <string_view>

#include "lib/base/result.hpp"

namespace corvalind {

// Answers the one output written into the folder, or a failure text.
Result<std::filesystem::path> convert_text_document(const std::filesystem::path& source, std::string_view target,
                                                    const std::filesystem::path& folder);

// The file name's part after its last dot, lower-cased; empty for a name
// without a dot, one whose only dot leads it, no name, or invalid UTF-8.
std::string document_extension_key(const std::filesystem::path& path);

}  // namespace corvalind
