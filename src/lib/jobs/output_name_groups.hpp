#pragma once
// Which files of a picture batch may take the same output names. A picture
// converts to "{stem}.{ext}", "{stem} (n).{ext}" and, renamed with the
// suffix, "{stem}_{target}…" beside its source: every name it may claim is
// its stem followed by nothing, " …" or "_…". Two files whose stems do not
// run into each other that way never meet, whatever order they claim in.

#include <cstddef>
#include <filesystem>
#include <optional>
#include <span>
#include <vector>

namespace corvalind {

// For each file, the nearest earlier file whose output names it may share
// (its folder the same, and its stem the other's, ASCII case ignored, or
// the other's followed by " " or "_"; a stem that is not text also counts
// as "file", which its suffixed names begin with), through any chain of
// such files; nullopt when none.
std::vector<std::optional<std::size_t>> previous_name_sharers(std::span<const std::filesystem::path> files);

}  // namespace corvalind
