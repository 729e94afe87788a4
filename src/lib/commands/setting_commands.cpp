#include "lib/commands/setting_commands.hpp"

#include "lib/commands/not_available.hpp"

namespace corvalind {

Status cmd_set_sounds(const AppHandle&, bool) { return not_available_yet("set_sounds"); }
Status cmd_set_suffix_out(const AppHandle&, bool) { return not_available_yet("set_suffix_out"); }
Status cmd_set_theme(const AppHandle&, const std::string&) { return not_available_yet("set_theme"); }
Status cmd_set_appearance(const AppHandle&, const std::string&) { return not_available_yet("set_appearance"); }
Status cmd_set_language(const AppHandle&, const std::string&) { return not_available_yet("set_language"); }
Result<bool> cmd_set_autostart(const AppHandle&, bool) { return not_available_yet("set_autostart"); }

}  // namespace corvalind
