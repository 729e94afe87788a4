/*
 * Adapts two converters that each answer with a single path to the list-shaped result both
 * functions return.
 */
#include "lib/jobs/image_archive_targets.hpp"

#include "archive/packing.hpp"
#include "convert/image_targets.hpp"

namespace corvalind {

namespace {

// An error passes through unchanged, and a success always gives a list of exactly one path.
Result<std::vector<std::filesystem::path>> as_list(Result<std::filesystem::path> written) {
    CV_TRY(written);
    return std::vector<std::filesystem::path>{std::move(*written)};
}

}  // namespace

Result<std::vector<std::filesystem::path>> convert_image_to_target(const std::filesystem::path& source,
                                                                   const TargetLabel& target,
                                                                   ConvertProgressSink& sink) {
    // The callback holds the sink by reference, so it may be used only while this call runs; it
    // forwards each fraction to the sink unchanged.
    return as_list(
        convert_image_file(source, target, [&sink](float fraction) { report_convert_progress(sink, fraction); }));
}

Result<std::vector<std::filesystem::path>> repack_archive_to_target(const std::filesystem::path& source,
                                                                    const TargetLabel& target) {
    return as_list(convert_archive_to_target(source, target));
}

}  // namespace corvalind
