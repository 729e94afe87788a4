#pragma once
// The shell's own commands: state and dashboard queries, the tray menu's
// rows, quitting, the support link and the wheel's legend report.
// Arguments arrive read and checked by the dispatcher.

#include <nlohmann/json.hpp>

#include "lib/app/app.hpp"
#include "lib/commands/arguments.hpp"
#include "platform/page_bridge.hpp"

namespace corvalind {

Result<Answer> cmd_get_state(const AppHandle& app);  // StateSnapshot
Result<Answer> cmd_dashboard_state(const AppHandle& app);  // DashboardState
Status cmd_show_dashboard(const AppHandle& app);
Status cmd_tray_hide(const AppHandle& app);
Status cmd_quit_app(const AppHandle& app);
Status cmd_open_support(const AppHandle& app);
// The toast's Show link: the item in the file manager.
Status cmd_show_in_folder(const AppHandle& app, const ItemPath& item);
Status cmd_wheel_legend_rect(const AppHandle& app, double x, double y, double w, double h);
// The card the toast page drew, for the toast window's shape.
Status cmd_toast_rect(const AppHandle& app, double x, double y, double w, double h, double r);

}  // namespace corvalind
