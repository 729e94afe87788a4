/*
 * Counts the cores in the calling thread's affinity mask, or the hardware's when the mask can't be
 * read.
 */
#include "base/worker_fanout.hpp"

#include <sched.h>

#include <algorithm>

namespace corvalind {

unsigned usable_cores() {
    cpu_set_t mask;
    CPU_ZERO(&mask);
    if (sched_getaffinity(0, sizeof mask, &mask) == 0) return unsigned(std::max(1, CPU_COUNT(&mask)));
    return std::max(1u, std::thread::hardware_concurrency());
}

}  // namespace corvalind
