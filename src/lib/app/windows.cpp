/*
 * Sends the pages the current settings before the dashboard is shown, and does nothing when that
 * window does not exist.
 */
#include "lib/app/windows.hpp"

#include "lib/app/state_snapshot.hpp"

namespace corvalind {

void show_dashboard(const AppHandle& app) {
    platform::Shell& shell = app.shell();
    if (!shell.window_exists(window_label::dashboard)) return;
    emit_current_state(app);
    (void)shell.show(window_label::dashboard);
    (void)shell.unminimize(window_label::dashboard);
    (void)shell.set_focus(window_label::dashboard);
}

}  // namespace corvalind
