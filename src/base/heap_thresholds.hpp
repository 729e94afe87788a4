#pragma once

namespace corvalind {

// Fixes malloc's mmap and trim thresholds at glibc's defaults. Left alone,
// each freed picture buffer raises the mmap threshold to that buffer's size,
// and the next pictures of every worker thread then stay in that thread's
// arena, whose free top no malloc_trim hands back. The program calls it at
// start; a bench's child calls it so that it allocates as the program does.
// A batch of pictures raises them while it runs and fixes them again at its
// end (batch_heap.hpp).
void fix_heap_thresholds();

}  // namespace corvalind
