#include "lib/commands/update_commands.hpp"

#include "lib/commands/not_available.hpp"

namespace corvalind {

Result<std::optional<std::string>> cmd_check_update(const AppHandle&) { return not_available_yet("check_update"); }
Status cmd_install_update(const AppHandle&) { return not_available_yet("install_update"); }

}  // namespace corvalind
