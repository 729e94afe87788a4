#pragma once
// Large documents spread independent pieces of work (stretches of text,
// pages) over a few threads, the calling thread among them; small ones stay
// on the calling thread.

#include "base/worker_fanout.hpp"

#include <algorithm>
#include <cstddef>
#include <thread>

namespace corvalind {

// One worker per `units_per_worker` units of work, at least one, at most four.
inline std::size_t document_worker_count(std::size_t units, std::size_t units_per_worker) {
    const std::size_t most = std::max(1u, std::min(4u, usable_cores()));
    return std::clamp<std::size_t>(units / units_per_worker, 1, most);
}

}  // namespace corvalind
