#pragma once

#include "config/app_config.hpp"

namespace corvalind::linux_platform {

// The program's own icon, embedded in the binary, decoded with gdk-pixbuf.
IconSource program_icon_source();

}  // namespace corvalind::linux_platform
