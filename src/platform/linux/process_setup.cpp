#include "platform/linux/process_setup.hpp"

#include <X11/Xlib.h>
#include <malloc.h>

#include <cstdlib>

namespace corvalind::linux_platform {

namespace {

// glibc's default (128 KiB). Set explicitly, it stays fixed: left alone, each
// freed picture buffer raises it to that buffer's size, and the next pictures
// of every worker thread then stay in that thread's arena, whose free top no
// malloc_trim hands back.
constexpr int k_mmap_threshold = 128 * 1024;

}  // namespace

void prepare_process() {
    ::setenv("GDK_BACKEND", "x11", 1);
    // The pages are painted by Skia on the CPU (compositing stays on GL). GL
    // painting kept its textures, shader programs and worker threads in the
    // web process: some 100 MiB more after a job and an editor session with
    // the software renderer that a display without a GPU gets.
    ::setenv("WEBKIT_SKIA_ENABLE_CPU_RENDERING", "1", 0);
    ::mallopt(M_MMAP_THRESHOLD, k_mmap_threshold);
    ::mallopt(M_TRIM_THRESHOLD, 2 * k_mmap_threshold);
    XInitThreads();
}

}  // namespace corvalind::linux_platform
