#pragma once

namespace corvalind::linux_platform {

// Before GTK starts: the X11 backend, CPU painting for the pages, fixed
// malloc thresholds so that large freed buffers go back at once, and Xlib
// made thread-safe because the trigger thread keeps its own display connection.
void prepare_process();

// Once GTK has started: it set every locale category from the user's
// environment; numbers go back to the C locale's, so that no library or
// stray printf in this process writes a decimal comma into a file or a
// command line. Messages, character types and the rest stay the user's.
void keep_c_numbers();

}  // namespace corvalind::linux_platform
