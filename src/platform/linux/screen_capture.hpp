#pragma once
// Reads the screen and moves the pointer through X; both on the main
// thread.

#include "platform/shell.hpp"

namespace corvalind::linux_platform {

// The pixels of `area`, in physical screen pixels; what lies off the
// screen stays black.
Result<platform::ScreenCapture> capture_x11_screen(platform::Rect area);
// Moves the pointer one pixel and back, so drag sources notice a new
// window under it.
void nudge_x11_pointer();

}  // namespace corvalind::linux_platform
