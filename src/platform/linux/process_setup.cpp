#include "platform/linux/process_setup.hpp"

#include <X11/Xlib.h>

#include <cstdlib>

namespace corvalind::linux_platform {

void prepare_process() {
    ::setenv("GDK_BACKEND", "x11", 1);
    XInitThreads();
}

}  // namespace corvalind::linux_platform
