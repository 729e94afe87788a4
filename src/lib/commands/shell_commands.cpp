/*
 * Carries page calls out through the shell, the window helpers and the platform layer. The two
 * queries build a snapshot first and answer it as JSON. The commands that hide a window or open a
 * link drop that call's result and answer success, while the reveal passes its own status on.
 */
#include "lib/commands/shell_commands.hpp"

#include <cmath>
#include <string>

#include "config/build_settings.hpp"
#include "lib/actions/reveal.hpp"
#include "lib/app/state_snapshot.hpp"
#include "lib/app/windows.hpp"
#include "lib/commands/dashboard_state.hpp"
#include "lib/toast/toast.hpp"
#include "lib/wheel/wheel_show_close.hpp"
#include "platform/file_manager.hpp"

namespace corvalind {

Result<Answer> cmd_get_state(const AppHandle& app) {
    StateSnapshot snapshot;
    {
        // The lock covers only the building of the snapshot. It is released at the closing brace,
        // so other users of the state need not wait for the JSON.
        auto locked = app.state->lock();
        snapshot = build_state_snapshot(*locked);
    }
    return Answer(state_snapshot_json(snapshot));
}

Result<Answer> cmd_dashboard_state(const AppHandle& app) { return dashboard_state_json(build_dashboard_state(app)); }

Status cmd_show_dashboard(const AppHandle& app) {
    show_dashboard(app);
    return {};
}

Status cmd_tray_hide(const AppHandle& app) {
    if (app.shell().window_exists(window_label::tray)) (void)app.shell().hide(window_label::tray);
    return {};
}

Status cmd_quit_app(const AppHandle& app) {
    app.shell().request_exit(0);
    return {};
}

// A new message to the support address in the user's mail program; not
// waited for, and a failure to start it is ignored.
Status cmd_open_support(const AppHandle& app) {
    // Without a file manager the command does nothing and still answers success.
    if (app.platform.file_manager)
        (void)app.platform.file_manager->open_link("mailto:" + std::string(build::support_address));
    return {};
}

Status cmd_show_in_folder(const AppHandle& app, const ItemPath& item) { return reveal_in_explorer(app, item.path); }

Status cmd_wheel_legend_rect(const AppHandle& app, double x, double y, double w, double h) {
    store_wheel_legend_rect(app, x, y, w, h);
    return {};
}

Status cmd_toast_rect(const AppHandle& app, double x, double y, double w, double h, double r) {
    apply_toast_card_rect(app, x, y, w, h, r);
    return {};
}

}  // namespace corvalind
