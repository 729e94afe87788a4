#pragma once
// Large documents spread independent pieces of work (stretches of text,
// pages) over a few threads, the calling thread among them; small ones stay
// on the calling thread.

#include <algorithm>
#include <cstddef>
#include <thread>
#include <vector>

namespace corvalind {

// One worker per `units_per_worker` units of work, at least one, at most four.
inline std::size_t document_worker_count(std::size_t units, std::size_t units_per_worker) {
    const std::size_t most = std::max(1u, std::min(4u, std::thread::hardware_concurrency()));
    return std::clamp<std::size_t>(units / units_per_worker, 1, most);
}

// Calls work(w) for every w below `workers`, w = 0 on the calling thread, and
// returns when all have finished.
template <class Work>
void run_document_workers(std::size_t workers, const Work& work) {
    std::vector<std::thread> threads;
    threads.reserve(workers);
    for (std::size_t w = 1; w < workers; ++w) threads.emplace_back([&work, w] { work(w); });
    work(std::size_t(0));
    for (auto& t : threads) t.join();
}

}  // namespace corvalind
