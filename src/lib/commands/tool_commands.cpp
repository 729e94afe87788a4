#include "lib/commands/tool_commands.hpp"

#include "lib/commands/not_available.hpp"

namespace corvalind {

Status cmd_tool_apply(const AppHandle&, const nlohmann::json&) { return not_available_yet("tool_apply"); }
Status cmd_tool_cancel(const AppHandle&) { return not_available_yet("tool_cancel"); }
Status cmd_tool_resize(const AppHandle&, double) { return not_available_yet("tool_resize"); }
Result<std::string> cmd_tool_thumb(const AppHandle&, const std::string&) { return not_available_yet("tool_thumb"); }

}  // namespace corvalind
