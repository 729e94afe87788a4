/*
 * Runs a pipeline whose items are produced in order, transformed by several workers and published
 * in order again. The transforms are delayed or made to fail on purpose, so that later items get
 * ahead of earlier ones. What must hold is that results, failures and exceptions still reach the
 * caller as if the items had been handled one after another, with few items alive at a time. The
 * recorder has no lock, so it relies on the produce and publish steps not overlapping; state
 * touched by the transforms is atomic or guarded by a mutex.
 */
#include "base/ordered_pipeline.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace corvalind {
namespace {

using namespace std::chrono_literals;

// Records what the calling thread saw: items produced and published in order,
// and the most items alive (produced, not yet published) at once.
struct Recorder {
    std::vector<std::size_t> produced, published;
    std::vector<std::string> outputs;
    std::size_t most_alive = 0;

    Result<int> produce(std::size_t i) {
        produced.push_back(i);
        // Counts the item just produced as alive. The number can grow only here, so sampling it at
        // this point catches the peak.
        most_alive = std::max(most_alive, produced.size() - published.size());
        return int(i);
    }
    Status publish(std::size_t i, std::string out) {
        published.push_back(i);
        outputs.push_back(std::move(out));
        return {};
    }
};

TEST(OrderedPipelineTest, ItemsFinishingOutOfOrderArePublishedInOrderWithinTheWindow) {
    constexpr std::size_t k_workers = 3, k_count = 12;
    // Item 0 waits until items 1 and 2 are transformed: they can only finish first on workers of their own.
    std::mutex lock;
    std::condition_variable later_done;
    int done_after_first = 0;
    std::atomic<bool> overtaken{false};
    Recorder rec;
    const Status outcome = run_ordered_pipeline(
        k_count, k_workers, [&](std::size_t i) { return rec.produce(i); },
        [&](std::size_t i, int item) -> Result<std::string> {
            std::unique_lock<std::mutex> hold(lock);
            if (i == 0) {
                // Waiting releases the lock, which lets items 1 and 2 get in and count themselves.
                // The 5 s bound turns a pipeline that runs its items one by one into a failed
                // expectation on the flag instead of a hang.
                overtaken = later_done.wait_for(hold, 5s, [&] { return done_after_first == 2; });
            } else if (i <= 2) {
                ++done_after_first;
                later_done.notify_all();
            }
            return "item " + std::to_string(item);
        },
        [&](std::size_t i, std::string out) { return rec.publish(i, std::move(out)); });
    ASSERT_TRUE(outcome) << outcome.error();
    EXPECT_TRUE(overtaken);
    std::vector<std::size_t> in_order(k_count);
    for (std::size_t i = 0; i < k_count; ++i) in_order[i] = i;
    EXPECT_EQ(rec.produced, in_order);
    EXPECT_EQ(rec.published, in_order);
    EXPECT_EQ(rec.outputs.front(), "item 0");
    EXPECT_EQ(rec.outputs.back(), "item 11");
    // With 3 workers at most 4 items may be alive: the publisher has to catch up before more are
    // produced, which bounds memory for long runs.
    EXPECT_LE(rec.most_alive, k_workers + 1);
}

TEST(OrderedPipelineTest, TheFirstFailureInItemOrderWinsWhicheverStepItCameFrom) {
    enum class Step { Produce, Transform, Publish };
    struct Case {
        const char* name;
        Step step;
        std::size_t failing;
    };
    // Item 4 has items before it that must still be published; item 0 has none, so nothing at all
    // may come out.
    const Case cases[] = {
        {"produce", Step::Produce, 4},
        {"transform", Step::Transform, 4},
        {"publish", Step::Publish, 4},
        {"first item", Step::Transform, 0},
    };
    for (const Case& c : cases) {
        Recorder rec;
        // A later item fails too, and fast: its failure must not overtake the first one.
        const std::size_t later = c.failing + 2;
        // In the transform case item 4 sleeps 20 ms before it fails, while item 6 fails at once if
        // it is reached. The result must still be "turned 4", since outcomes are judged in item
        // order and not by the clock.
        const Status outcome = run_ordered_pipeline(
            10, 3,
            [&](std::size_t i) -> Result<int> {
                if (c.step == Step::Produce && i == c.failing) return error("made " + std::to_string(i));
                return rec.produce(i);
            },
            [&](std::size_t i, int) -> Result<std::string> {
                if (i == later) return error("late " + std::to_string(i));
                if (c.step == Step::Transform && i == c.failing) {
                    std::this_thread::sleep_for(20ms);
                    return error("turned " + std::to_string(i));
                }
                return std::string("ok");
            },
            [&](std::size_t i, std::string out) -> Status {
                if (c.step == Step::Publish && i == c.failing) return error("put " + std::to_string(i));
                return rec.publish(i, std::move(out));
            });
        ASSERT_FALSE(outcome) << c.name;
        const char* verb = c.step == Step::Produce ? "made " : c.step == Step::Transform ? "turned " : "put ";
        EXPECT_EQ(outcome.error(), verb + std::to_string(c.failing)) << c.name;
        std::vector<std::size_t> before(c.failing);
        for (std::size_t i = 0; i < c.failing; ++i) before[i] = i;
        // Items before the failing one are published in full, and none after it: a failure at 4
        // leaves 0, 1, 2 and 3.
        EXPECT_EQ(rec.published, before) << c.name;
        // The failing item returns its error before it is recorded, so this also shows that
        // production stopped there.
        if (c.step == Step::Produce) EXPECT_EQ(rec.produced, before) << c.name;
    }
}

TEST(OrderedPipelineTest, AnExceptionReachesTheCallerOnceTheWorkersAreJoined) {
    std::atomic<int> transforms_running{0};
    auto run = [&](bool throw_in_worker) {
        return run_ordered_pipeline(
            8, 3, [](std::size_t i) -> Result<int> { return int(i); },
            [&](std::size_t i, int) -> Result<int> {
                ++transforms_running;
                std::this_thread::sleep_for(5ms);
                // Counted down before the throw, so a transform that throws does not leave the
                // counter above zero.
                --transforms_running;
                if (throw_in_worker && i == 3) throw std::runtime_error("worker");
                return 0;
            },
            [&](std::size_t i, int) -> Status {
                // Item 2 throws on the publishing side while later items may still be asleep in
                // their transforms, which is when joining matters.
                if (!throw_in_worker && i == 2) throw std::runtime_error("caller");
                return {};
            });
    };
    for (bool in_worker : {true, false}) {
        try {
            (void)run(in_worker);
            ADD_FAILURE() << "no exception";
        } catch (const std::runtime_error& e) {
            EXPECT_STREQ(e.what(), in_worker ? "worker" : "caller");
        }
        // Zero means no transform outlived the call. The steps hold references to locals of the
        // caller, so a worker still running after the return could use them once they are gone.
        EXPECT_EQ(transforms_running.load(), 0);
    }
}

}  // namespace
}  // namespace corvalind
