/*
 * Throws exceptions through the guards around file steps, whole jobs and pool tasks, and checks
 * what is left behind: an error result, a toast or a log line. The job tests first replace the
 * thread starter, so that the outcome is ready on return, and then use a real thread, where the
 * test has to poll. Events queued for the main thread become visible after the shell is drained.
 */
#include "lib/jobs/job_guard.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <future>
#include <new>
#include <stdexcept>
#include <system_error>
#include <thread>

#include <nlohmann/json.hpp>

#include "lib/failure/log.hpp"
#include "lib/runtime/task_pool.hpp"
#include "lib/settings/language.hpp"
#include "lib/toast/toast.hpp"
#include "support/test_app.hpp"

namespace corvalind {
namespace {

using namespace std::chrono_literals;

TEST(JobGuard, AFileStepThatThrowsFailsThatFileAlone) {
    struct Case {
        const char* name;
        std::function<Result<int>()> step;
        std::string expected;
    };
    const Case cases[] = {
        {"returns", [] { return Result<int>(7); }, "7"},
        {"out of memory", []() -> Result<int> { throw std::bad_alloc(); },
         "Couldn't read big.png: it is too large to open."},
        {"a library's exception", []() -> Result<int> { throw std::runtime_error("bad header"); }, "bad header"},
        {"a thread refused",
         []() -> Result<int> {
             // The expected text is built from the same error code, as the wording of what()
             // depends on the standard library.
             throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
         },
         std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again)).what()},
        {"anything else", []() -> Result<int> { throw 42; }, "unexpected failure"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Result<int> r = guard_file_step<int>("big.png", c.step);
        // Value and error are folded into one string so that a single column covers both: a result
        // of 7 compares as "7".
        EXPECT_EQ(r ? std::to_string(*r) : r.error(), c.expected);
    }
}

// The toasts the recording shell received, by their text.
std::vector<std::string> toast_texts(testing::TestApp& t) {
    // Toasts are queued for the main thread; without draining, the recorded events would miss
    // them.
    t.shell.drain_main();
    std::vector<std::string> out;
    for (const auto& e : t.shell.events)
        if (e.name == "cv:toast") out.push_back(nlohmann::json::parse(e.payload)["msg"].get<std::string>());
    return out;
}

TEST(JobGuard, AJobThatThrowsOrCannotStartShowsAToast) {
    remember_language("en");
    struct Case {
        const char* name;
        // Stands in for starting a thread. The first case calls the body at once on this thread,
        // the second throws without calling it.
        JobThreadStarter start;
        std::function<void()> body;
        std::string logged;
    };
    const Case cases[] = {
        {"the body throws", [](std::function<void()> body) { body(); }, [] { throw std::runtime_error("gone wrong"); },
         "gone wrong\n"},
        {"no thread",
         [](std::function<void()>) {
             throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
         },
         [] { FAIL() << "must not run"; },
         std::string(std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again)).what()) + "\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new app per case keeps the toast list and log.txt down to what this one job produced.
        testing::TestApp t;
        start_guarded_job(t.app, c.body, c.start);
        EXPECT_EQ(toast_texts(t), std::vector<std::string>{"Couldn't convert file: something went wrong."});
        EXPECT_EQ(t.data.read("log.txt"), c.logged);
    }
}

TEST(JobGuard, OutOfMemoryOnARealJobThreadLeavesTheProgramRunning) {
    testing::TestApp t;
    std::promise<void> thrown;
    start_guarded_job(t.app, [&thrown] {
        // The destructor runs while the exception unwinds the body, so the promise is fulfilled
        // just before the guard gets the exception. The toast may still be pending then, which is
        // why it is polled for separately below.
        struct Signal {
            std::promise<void>& p;
            ~Signal() { p.set_value(); }
        } signal{thrown};
        throw std::bad_alloc();
    });
    ASSERT_EQ(thrown.get_future().wait_for(5s), std::future_status::ready);
    auto toasts_seen = [&t] {
        t.shell.drain_main();
        const auto names = t.shell.event_names();
        return std::count(names.begin(), names.end(), "cv:toast");
    };
    // Waits at most 500 × 10 ms, about 5 s, and stops at the first toast.
    for (int i = 0; i < 500 && toasts_seen() == 0; ++i) std::this_thread::sleep_for(10ms);
    // Drains once more, so a second toast queued by now would be counted too.
    EXPECT_EQ(toasts_seen(), 1);
}

TEST(JobGuard, APoolTaskThatThrowsKeepsThePoolWorking) {
    testing::TempDataDir data;
    run_on_pool([] { throw std::runtime_error("pool task failed"); });
    std::promise<int> next;
    // Queued after the failing task: an answer shows that the pool still runs work after the
    // exception.
    run_on_pool([&next] { next.set_value(5); });
    auto answer = next.get_future();
    ASSERT_EQ(answer.wait_for(5s), std::future_status::ready);
    EXPECT_EQ(answer.get(), 5);
    // The answer above doesn't prove that the first task's failure has been logged yet, so the log
    // is polled as well.
    for (int i = 0; i < 500 && data.read("log.txt").empty(); ++i) std::this_thread::sleep_for(10ms);
    EXPECT_EQ(data.read("log.txt"), "pool task failed\n");
}

}  // namespace
}  // namespace corvalind
