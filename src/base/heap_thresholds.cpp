#include "base/heap_thresholds.hpp"

#include <malloc.h>

namespace corvalind {

namespace {

// glibc's default (128 KiB); set explicitly, it stays fixed.
constexpr int k_mmap_threshold = 128 * 1024;
// glibc's documented default: what a heap's top takes beyond a request, and
// keeps when trimmed (a batch raises it, batch_heap.cpp).
constexpr int k_top_pad = 128 * 1024;

}  // namespace

void fix_heap_thresholds() {
    ::mallopt(M_MMAP_THRESHOLD, k_mmap_threshold);
    ::mallopt(M_TRIM_THRESHOLD, 2 * k_mmap_threshold);
    ::mallopt(M_TOP_PAD, k_top_pad);
}

}  // namespace corvalind
