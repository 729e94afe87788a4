#include "lib/jobs/metadata_clean_job.hpp"

#include <optional>

#include "base/file_names.hpp"
#include "base/output_files.hpp"
#include "base/streamed_output.hpp"
#include "imagefx/metadata_clean.hpp"
#include "lib/jobs/desktop_placement.hpp"
#include "lib/jobs/job_guard.hpp"
#include "lib/jobs/job_report.hpp"
#include "lib/messages/catalogue.hpp"
#include "lib/stats/stats.hpp"
#include "lib/toast/toast.hpp"

namespace corvalind {

namespace fs = std::filesystem;

namespace {

Result<fs::path> clean_one_picture(const fs::path& source) {
    auto cleaned = clean_picture_metadata(source);
    if (!cleaned) return std::move(cleaned).take_error();
    return write_streamed_output(output_folder_beside(source), file_stem_or_file(source) + " Clean",
                                 cleaned->extension, [&](int fd) { return write_cleaned_picture(*cleaned, fd); });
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
        if (written) outputs.push_back(std::move(*written));
        else failures.push_back(name + ": " + written.error());
    }

    if (!outputs.empty()) {
        record_usage_stats("image", "Metadata", {pictures.begin(), pictures.end()}, {outputs.begin(), outputs.end()});
        emit_stats_changed(app);
    }
    start_desktop_icon_placement(app, outputs);
    std::optional<std::uint32_t> id;
    if (!outputs.empty()) id = register_output_for_show(app, outputs.front());
    const std::string many = translate_with_params("saved.cleaned", {{"n", std::to_string(outputs.size())}});
    show_toast(app,
               ToastPayload{.id = id, .msg = compose_batch_message(outputs, many, 0, failures, "msg.nothing_clean"),
                            .pct = std::nullopt, .work = false},
               ToastHide::AfterDelay);
}

}  // namespace corvalind
