#pragma once
// The two conversions the conversion job does itself: an image into one of
// the wheel's image targets, and an archive into another archive kind.

#include <filesystem>
#include <vector>

#include "base/result.hpp"
#include "base/target_label.hpp"
#include "lib/jobs/convert_progress.hpp"

namespace corvalind {

// Decodes, encodes for the target (its label in any letter case) and writes
// "{stem}.{ext}" under a free name beside the source, moving the file's
// toast to 12, 92 and 100 % of its share.
Result<std::vector<std::filesystem::path>> convert_image_to_target(const std::filesystem::path& source,
                                                                   const TargetLabel& target,
                                                                   ConvertProgressSink& sink);

// Re-packs as ZIP, TAR or GZ (any letter case) beside the source.
Result<std::vector<std::filesystem::path>> repack_archive_to_target(const std::filesystem::path& source,
                                                                    const TargetLabel& target);

}  // namespace corvalind
