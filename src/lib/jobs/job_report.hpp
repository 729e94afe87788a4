#pragma once
// What every job says when it ends: the saved-file text with the output's
// size, and the item id behind the toast's Show link.

#include <cstdint>
#include <filesystem>
#include <string>

#include "lib/app/app.hpp"

namespace corvalind {

// "1.0 MB" from 1,048,576 bytes up (one decimal, exact halves to the even
// digit), else whole KiB rounded down but at least "1 KB".
std::string format_output_size(std::uint64_t bytes);

// For one output, "Saved {name} · {size}" (or "Saved {name}" when it is no
// regular file whose size can be read); for any other count, `fallback`.
std::string format_saved_one_message(const std::filesystem::path& first_output, std::uint64_t count,
                                     const std::string& fallback);

// Registers the output under a new item id for the Show link (locks `S`).
std::uint32_t register_output_for_show(const AppHandle& app, const std::filesystem::path& output);

}  // namespace corvalind
