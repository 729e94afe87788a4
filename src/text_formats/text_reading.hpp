#pragma once
// Plain-text inputs (TXT, MD, CSV, TSV, SRT, VTT): UTF-8, or UTF-16 in either
// byte order when its mark says so; nothing else is guessed at.

#include <filesystem>
#include <string>

#include "lib/base/result.hpp"

namespace corvalind {

// The file as UTF-8 without a byte-order mark; line ends as in the file.
// Fails with "Couldn't read {name}: {why}", the damaged-file text for
// invalid UTF-8, or "invalid utf-16: lone surrogate found".
Result<std::string> read_text_file_any_encoding(const std::filesystem::path& path);

// CR LF, then every lone CR, become LF.
std::string normalize_newlines(std::string text);

}  // namespace corvalind
