#pragma once
// log.txt in the data folder: raw failure texts, one per line, for support.
// Above 1,000,000 bytes it becomes log.old.txt before the next line.

#include <cstdint>
#include <filesystem>
#include <string_view>

namespace corvalind {

inline constexpr std::uintmax_t k_log_rotation_threshold = 1'000'000;

std::filesystem::path log_file_path();
std::filesystem::path old_log_file_path();

// Appends the text as one line: controls and bytes that are not UTF-8 are escaped (`\n`, `\xNN`), then a line
// feed ends it. Never fails; errors are swallowed.
void append_log_line(std::string_view text);

}  // namespace corvalind
