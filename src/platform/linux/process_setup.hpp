#pragma once

namespace corvalind::linux_platform {

// Before GTK starts: the X11 backend, CPU painting for the pages, fixed
// malloc thresholds so that large freed buffers go back at once, and Xlib
// made thread-safe because the trigger thread keeps its own display connection.
void prepare_process();

}  // namespace corvalind::linux_platform
