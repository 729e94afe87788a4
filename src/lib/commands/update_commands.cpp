/*
 * Passes both update commands straight to the updater's tasks and hands their results back
 * unchanged.
 */
#include "lib/commands/update_commands.hpp"

#include "lib/update/updater.hpp"

namespace corvalind {

Result<std::optional<std::string>> cmd_check_update(const AppHandle& app) { return check_update_task(app); }
Status cmd_install_update(const AppHandle& app) { return install_update_task(app); }

}  // namespace corvalind
