/*
 * Hands the wheel page's ready report on, then answers plain success.
 */
#include "lib/commands/wheel_commands.hpp"

#include "lib/wheel/wheel_show_close.hpp"

namespace corvalind {

Status cmd_wheel_ready(const AppHandle& app) {
    mark_wheel_page_ready(app);
    return {};
}

}  // namespace corvalind
