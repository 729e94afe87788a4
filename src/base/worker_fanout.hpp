#pragma once
// The one way work is spread over a few short-lived threads: work(w) for every
// w below `workers`, w = 0 on the calling thread, returning once all are done.
// A thread the system refuses leaves its share, and those after it, to the
// calling thread: every w is still done once.

#include <cstddef>
#include <system_error>
#include <thread>
#include <vector>

namespace corvalind {

// The cores this process may run on: its affinity mask (taskset, a container's
// cpuset), which the hardware count ignores; at least one.
unsigned usable_cores();

template <class Work>
void run_on_workers(std::size_t workers, const Work& work) {
    std::vector<std::thread> threads;
    std::size_t started = 1;
    try {
        if (workers > 1) threads.reserve(workers - 1);
        for (; started < workers; ++started) threads.emplace_back([&work, w = started] { work(w); });
    } catch (const std::system_error&) {
    }
    work(std::size_t(0));
    for (std::size_t w = started; w < workers; ++w) work(w);
    for (auto& t : threads) t.join();
}

}  // namespace corvalind
