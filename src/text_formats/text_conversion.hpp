#pragma once
// How `convert_text_document` (document_conversions.hpp) keys its dispatch:
// the converter is picked by the source's extension and the target label.

#include <filesystem>
#include <string>
#include <string_view>

namespace corvalind {

// The file name's part after its last dot, lower-cased; empty for a name
// without a dot, one whose only dot leads it, no name, or invalid UTF-8.
std::string document_extension_key(const std::filesystem::path& path);

}  // namespace corvalind
