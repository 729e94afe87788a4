#pragma once
// Outputs that a writer streams into a file: a free name is claimed, the
// writer fills its ".partial" sibling, which is flushed and moved over the
// claimed name; after any failure neither remains.

#include <filesystem>
#include <functional>
#include <string_view>

#include "base/result.hpp"

namespace corvalind {

// `fill` writes the whole output into the open descriptor it is given.
Result<std::filesystem::path> write_streamed_output(const std::filesystem::path& folder, std::string_view stem,
                                                    std::string_view ext, const std::function<Status(int fd)>& fill);

}  // namespace corvalind
