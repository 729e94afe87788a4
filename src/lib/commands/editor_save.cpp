/*
 * Wraps up an editor save whose output is already written: statistics first, then the item, toast
 * and desktop icon, and last the hiding of the editor.
 */
#include "lib/commands/editor_save.hpp"

#include "imagefx/picture_cache.hpp"
#include "lib/jobs/desktop_placement.hpp"
#include "lib/jobs/job_report.hpp"
#include "lib/stats/stats.hpp"
#include "lib/toast/toast.hpp"

namespace corvalind {

void hide_editor_window(const AppHandle& app) {
    // Runs even when there is no editor window, so cached pictures are dropped either way.
    clear_picture_cache();
    if (app.shell().window_exists("editor")) (void)app.shell().hide("editor");
}

void finish_editor_save(const AppHandle& app, const std::filesystem::path& output) {
    // Comes first because the toast carries this id.
    const std::uint32_t id = register_output_for_show(app, output);
    show_toast(app, ToastPayload{.id = id, .msg = format_saved_one_message(output, 1, ""), .pct = std::nullopt},
               ToastHide::AfterDelay);
    start_desktop_icon_placement(app, {output});
    hide_editor_window(app);
}

void count_and_finish_editor_save(const AppHandle& app, std::string_view item, const std::string& source,
                                  const std::filesystem::path& output) {
    // Recorded before the event, so pages reacting to it can find the new job.
    record_usage_stats("tools", item, {source}, {output.string()});
    emit_stats_changed(app);
    finish_editor_save(app, output);
}

}  // namespace corvalind
