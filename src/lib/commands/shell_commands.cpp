#include "lib/commands/shell_commands.hpp"

#include "lib/commands/not_available.hpp"

namespace corvalind {

Result<nlohmann::json> cmd_get_state(const AppHandle&) { return not_available_yet("get_state"); }
Result<nlohmann::json> cmd_dashboard_state(const AppHandle&) { return not_available_yet("dashboard_state"); }
Status cmd_show_dashboard(const AppHandle&) { return not_available_yet("show_dashboard"); }
Status cmd_tray_hide(const AppHandle&) { return not_available_yet("tray_hide"); }
Status cmd_editor_hide(const AppHandle&) { return not_available_yet("editor_hide"); }
Status cmd_quit_app(const AppHandle&) { return not_available_yet("quit_app"); }
Status cmd_open_support(const AppHandle&) { return not_available_yet("open_support"); }
Status cmd_wheel_legend_rect(const AppHandle&, double, double, double, double) {
    return not_available_yet("wheel_legend_rect");
}

}  // namespace corvalind
