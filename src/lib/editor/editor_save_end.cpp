/*
 * Reports a finished editor save as a job with one source and one output, then puts the editor
 * away. Hiding can also be asked for alone.
 */
#include "lib/editor/editor_save_end.hpp"

#include "imagefx/picture_cache.hpp"
#include "lib/jobs/job_report.hpp"

namespace corvalind {

void hide_editor_window(const AppHandle& app) {
    // The cache is dropped even when no window exists.
    clear_picture_cache();
    if (app.shell().window_exists(window_label::editor)) (void)app.shell().hide(window_label::editor);
}

void finish_editor_save(const AppHandle& app, std::string_view item, const std::filesystem::path& source,
                        const std::filesystem::path& output) {
    finish_job(app, "tools", item, {source}, {output}, output, format_saved_one_message(output, 1, ""));
    hide_editor_window(app);
}

}  // namespace corvalind
