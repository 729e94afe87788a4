#include "base/worker_fanout.hpp"

#include <gtest/gtest.h>
#include <sched.h>

#include <atomic>
#include <vector>

namespace corvalind {
namespace {

TEST(WorkerFanout, EveryWorkerRunsOnceTheFirstOnTheCaller) {
    std::vector<std::atomic<int>> runs(5);
    std::thread::id first;
    run_on_workers(5, [&](std::size_t w) {
        if (w == 0) first = std::this_thread::get_id();
        ++runs[w];
    });
    for (auto& r : runs) EXPECT_EQ(r.load(), 1);
    EXPECT_EQ(first, std::this_thread::get_id());
}

TEST(WorkerFanout, UsableCoresFollowTheAffinityMask) {
    cpu_set_t saved;
    ASSERT_EQ(sched_getaffinity(0, sizeof saved, &saved), 0);
    cpu_set_t one;
    CPU_ZERO(&one);
    for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu)
        if (CPU_ISSET(cpu, &saved)) {
            CPU_SET(cpu, &one);
            break;
        }
    ASSERT_EQ(sched_setaffinity(0, sizeof one, &one), 0);
    EXPECT_EQ(usable_cores(), 1u);
    ASSERT_EQ(sched_setaffinity(0, sizeof saved, &saved), 0);
    EXPECT_EQ(usable_cores(), unsigned(CPU_COUNT(&saved)));
}

}  // namespace
}  // namespace corvalind
