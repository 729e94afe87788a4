#include "lib/commands/wheel_commands.hpp"

#include "lib/commands/not_available.hpp"

namespace corvalind {

Status cmd_wheel_ready(const AppHandle&) { return not_available_yet("wheel_ready"); }

}  // namespace corvalind
