#include "lib/app/windows.hpp"

#include "lib/app/state_snapshot.hpp"

namespace corvalind {

void show_dashboard(const AppHandle& app) {
    platform::Shell& shell = app.shell();
    if (!shell.window_exists("dashboard")) return;
    emit_current_state(app);
    (void)shell.show("dashboard");
    (void)shell.unminimize("dashboard");
    (void)shell.set_focus("dashboard");
}

}  // namespace corvalind
