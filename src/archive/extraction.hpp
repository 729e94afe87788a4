#pragma once
// Unpacking an archive into a new folder beside it.

#include <filesystem>

#include "base/result.hpp"

namespace corvalind {

// Reads the archive within the budget and writes its files into a hidden
// folder beside it (FolderOutput), which takes the first free name after
// the archive once whole; answers that folder. After a failure no folder
// is left.
Result<std::filesystem::path> extract_archive_into_folder(const std::filesystem::path& archive);

}  // namespace corvalind
