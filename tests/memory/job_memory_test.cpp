// What a job thread freed leaves the resident program once the job ends, in the plain build.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <future>
#include <memory>
#include <thread>
#include <vector>

#include "lib/jobs/job_guard.hpp"
#include "support/test_app.hpp"

namespace corvalind {
namespace {

using namespace std::chrono_literals;

std::size_t resident_bytes() {
    std::ifstream statm("/proc/self/statm");
    std::size_t size = 0, resident = 0;
    statm >> size >> resident;
    return resident * std::size_t(::sysconf(_SC_PAGESIZE));
}

TEST(GuardedJob, WhatTheJobFreedIsHandedBackWhenItEnds) {
    // 60 MiB of blocks below the mmap threshold, each followed by a small one that outlives the job (as a
    // cache's entries do): freed, the blocks lie between live ones, where glibc keeps their pages mapped.
    constexpr std::size_t k_block = 60 << 10, k_blocks = 1024;
    testing::TestApp t;
    std::vector<std::unique_ptr<char[]>> outliving;
    outliving.reserve(k_blocks);
    const std::size_t before = resident_bytes();
    std::promise<std::size_t> freed;  // the resident size once the job freed its blocks
    start_guarded_job(t.app, [&outliving, &freed] {
        std::vector<void*> blocks;
        for (std::size_t i = 0; i < k_blocks; ++i) {
            void* block = std::malloc(k_block);
            if (!block) throw std::bad_alloc();
            std::memset(block, 1, k_block);
            blocks.push_back(block);
            outliving.push_back(std::make_unique<char[]>(64));
        }
        for (void* block : blocks) std::free(block);
        freed.set_value(resident_bytes());
    });
    auto at_free = freed.get_future();
    ASSERT_EQ(at_free.wait_for(30s), std::future_status::ready);
    const std::size_t held = at_free.get();
    ASSERT_GT(held, before + (48u << 20)) << "the freed blocks were given back by free itself";
    // Then the job's end hands them back.
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    std::size_t growth = held - before;
    while (growth >= (16u << 20) && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(20ms);
        const std::size_t now = resident_bytes();
        growth = now > before ? now - before : 0;
    }
    EXPECT_LT(growth, 16u << 20);
    t.shell.drain_main();
}

}  // namespace
}  // namespace corvalind
