/*
 * Writes a cleaned copy of each picture beside its source and reports the batch once at the end.
 * Every picture goes through clean_one_picture under guard_file_step, so an error or exception
 * adds one failure line and the loop moves on.
 */
#include "lib/jobs/metadata_clean_job.hpp"

#include <optional>

#include "base/file_names.hpp"
#include "base/streamed_output.hpp"
#include "imagefx/metadata_clean.hpp"
#include "lib/jobs/job_guard.hpp"
#include "lib/jobs/job_report.hpp"
#include "lib/messages/catalogue.hpp"

namespace corvalind {

namespace fs = std::filesystem;

namespace {

// For photo.jpg the new stem is "photo Clean"; the extension comes from the cleaning result, not
// from the source's name. A picture that can't be cleaned returns before any output is begun.
Result<fs::path> clean_one_picture(const fs::path& source) {
    auto cleaned = CV_TRY(clean_picture_metadata(source));
    return write_streamed_output(output_folder_of(source), file_stem_or_file(source) + " Clean", cleaned.extension,
                                 [&](int fd) { return write_cleaned_picture(cleaned, fd); });
}

}  // namespace

// No progress toast: each picture takes one pass over its bytes, or one
// decode and encode; the only toast is the result.
void run_metadata_clean_job(AppHandle app, std::vector<fs::path> pictures) {
    std::vector<fs::path> outputs;
    std::vector<std::string> failures;
    for (const fs::path& source : pictures) {
        const std::string name = file_name_or_default(source);
        auto written = guard_file_step<fs::path>(name, [&] { return clean_one_picture(source); });
        if (written)
            outputs.push_back(std::move(*written));
        else
            failures.push_back(name + ": " + written.error());
    }

    // Built after the loop because it needs the final count; compose_batch_message uses it only
    // when more than one picture was written.
    const std::string many = translate_with_params("saved.cleaned", {{"n", std::to_string(outputs.size())}});
    std::optional<fs::path> show;
    if (!outputs.empty()) show = outputs.front();
    finish_job(app, "image", "Metadata", pictures, outputs, show,
               compose_batch_message(outputs, many, 0, failures, "msg.nothing_clean"));
}

}  // namespace corvalind
