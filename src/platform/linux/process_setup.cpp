#include "platform/linux/process_setup.hpp"

#include <X11/Xlib.h>

#include <clocale>
#include <cstdlib>

#include "base/heap_thresholds.hpp"

namespace corvalind::linux_platform {

void prepare_process() {
    ::setenv("GDK_BACKEND", "x11", 1);
    // The pages are painted by Skia on the CPU (compositing stays on GL). GL
    // painting kept its textures, shader programs and worker threads in the
    // web process: some 100 MiB more after a job and an editor session with
    // the software renderer that a display without a GPU gets.
    ::setenv("WEBKIT_SKIA_ENABLE_CPU_RENDERING", "1", 0);
    fix_heap_thresholds();
    XInitThreads();
}

void keep_c_numbers() { std::setlocale(LC_NUMERIC, "C"); }

}  // namespace corvalind::linux_platform
