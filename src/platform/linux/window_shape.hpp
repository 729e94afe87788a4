#pragma once
// Gives a window the shape of what its page draws.

#include "platform/shell.hpp"

namespace corvalind::linux_platform {

struct ShellWindow;

// Sets the window's bounding and input shape on X; the parts are in
// physical pixels.
Status shape_window(ShellWindow& window, const platform::WindowShape& shape);

}  // namespace corvalind::linux_platform
