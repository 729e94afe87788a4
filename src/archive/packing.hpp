#pragma once
// Re-packing an archive's members as ZIP, TAR or TAR.GZ beside the source,
// or unpacking the single file of a gzip source.

#include <filesystem>
#include <string_view>
#include <vector>

#include "archive/archive_read.hpp"
#include "base/target_label.hpp"

namespace corvalind {

// Target labels "ZIP", "TAR" and "GZ" in any letter case.
Result<std::filesystem::path> convert_archive_to_target(const std::filesystem::path& source, const TargetLabel& target);

Result<std::filesystem::path> pack_entries_into_zip(const std::filesystem::path& folder, std::string_view stem,
                                                    const std::vector<ArchiveEntry>& entries);
Result<std::filesystem::path> pack_entries_into_tar(const std::filesystem::path& folder, std::string_view stem,
                                                    const std::vector<ArchiveEntry>& entries);
Result<std::filesystem::path> pack_entries_into_tar_gz(const std::filesystem::path& folder, std::string_view stem,
                                                       const std::vector<ArchiveEntry>& entries);

}  // namespace corvalind
