#pragma once
// The one way work is spread over a few short-lived threads: work(w) for every
// w below `workers`, w = 0 on the calling thread, returning once all are done.

#include <cstddef>
#include <thread>
#include <vector>

namespace corvalind {

// The cores this process may run on: its affinity mask (taskset, a container's
// cpuset), which the hardware count ignores; at least one.
unsigned usable_cores();

template <class Work>
void run_on_workers(std::size_t workers, const Work& work) {
    std::vector<std::thread> threads;
    if (workers > 1) threads.reserve(workers - 1);
    for (std::size_t w = 1; w < workers; ++w) threads.emplace_back([&work, w] { work(w); });
    work(std::size_t(0));
    for (auto& t : threads) t.join();
}

}  // namespace corvalind
