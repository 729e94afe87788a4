/*
 * Checks that run_on_workers calls each share index once, keeps share 0 on the caller's thread and
 * returns only when all shares are done.
 */
#include "base/worker_fanout.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

namespace corvalind {
namespace {

TEST(WorkerFanout, EveryShareRunsOnceAndTheFirstOnTheCallingThread) {
    for (std::size_t workers : {1u, 2u, 5u}) {
        SCOPED_TRACE(workers);
        std::vector<std::atomic<int>> runs(workers);
        // This needs no atomic, since share 0 writes it on the thread that later reads it.
        std::thread::id first;
        run_on_workers(workers, [&](std::size_t w) {
            if (w == 0) first = std::this_thread::get_id();
            runs[w].fetch_add(1);
        });
        EXPECT_EQ(first, std::this_thread::get_id());
        for (std::size_t w = 0; w < workers; ++w) EXPECT_EQ(runs[w].load(), 1) << w;
    }
}

}  // namespace
}  // namespace corvalind
