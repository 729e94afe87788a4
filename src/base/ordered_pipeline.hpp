#pragma once
// Items made one at a time in order, transformed on a few workers, and
// finished in the same order, with a bounded number alive at once.
//
// produce(i) -> Result<Item> runs on the calling thread for i = 0, 1, ... in
// order; transform(i, Item&&) -> Result<Out> runs on `workers` threads of its
// own; publish(i, Out&&) -> Status runs on the calling thread, strictly in
// order of i. At most workers + 1 items are produced and not yet published,
// so memory does not grow with `count` however slow one item is.
//
// The first failure in item order wins, whichever step it came from: items
// before it are all published, nothing after it is, and no step starts after
// it is known. An exception from any step is rethrown on the calling thread
// once every worker has been joined.

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <exception>
#include <map>
#include <mutex>
#include <optional>
#include <type_traits>
#include <utility>

#include "base/result.hpp"
#include "base/worker_fanout.hpp"

namespace corvalind {

namespace ordered_pipeline_detail {

template <class R>
struct ResultValue;
template <class T>
struct ResultValue<Result<T>> {
    using type = T;
};
template <class Fn, class... Args>
using ValueOf = typename ResultValue<std::invoke_result_t<Fn&, Args...>>::type;

}  // namespace ordered_pipeline_detail

template <class Produce, class Transform, class Publish>
Status run_ordered_pipeline(std::size_t count, std::size_t workers, Produce&& produce, Transform&& transform,
                            Publish&& publish) {
    using Item = ordered_pipeline_detail::ValueOf<Produce, std::size_t>;
    using Out = ordered_pipeline_detail::ValueOf<Transform, std::size_t, Item&&>;
    if (workers < 1) workers = 1;
    const std::size_t window = workers + 1;

    std::mutex lock;
    std::condition_variable changed;
    std::deque<std::pair<std::size_t, Item>> waiting;  // produced, not yet taken by a worker
    std::map<std::size_t, Result<Out>> finished;  // transformed (or failed), not yet published
    std::size_t end = count;  // one past the first failure known so far
    bool closed = false;  // no more work for the workers
    std::size_t entered_workers = 0;  // worker threads that have started
    std::exception_ptr thrown;

    // Under the lock: a failure at `index` makes every later item useless.
    auto failed_at = [&](std::size_t index) {
        if (index >= end) return;
        end = index + 1;
        std::erase_if(waiting, [&](const auto& queued) { return queued.first >= end; });
    };

    auto close = [&] {
        std::lock_guard<std::mutex> hold(lock);
        closed = true;
        waiting.clear();
        changed.notify_all();
    };

    Status outcome;
    auto lead = [&] {
        std::size_t produced = 0, published = 0;
        std::optional<Error> failure;
        while (!failure) {
            std::unique_lock<std::mutex> hold(lock);
            if (thrown || published >= end) break;
            if (auto head = finished.find(published); head != finished.end()) {
                Result<Out> done = std::move(head->second);
                finished.erase(head);
                hold.unlock();
                if (!done) {
                    failure = std::move(done).take_error();
                    break;
                }
                if (Status put = publish(published, std::move(*done)); !put) failure = std::move(put).take_error();
                ++published;
            } else if (produced < end && produced - published < window) {
                hold.unlock();
                Result<Item> made = produce(produced);
                hold.lock();
                if (made) {
                    waiting.emplace_back(produced, std::move(*made));
                    changed.notify_all();  // one condition for both sides: notify_one might wake only the lead
                } else {
                    // Stands in the item's place, so the items before it are still published first.
                    finished.emplace(produced, std::move(made).take_error());
                    failed_at(produced);
                }
                ++produced;
            } else if (entered_workers == 0 && !waiting.empty()) {
                // No worker has started (the system may have refused every thread): transform here rather
                // than wait for a worker that never comes.
                auto [index, item] = std::move(waiting.front());
                waiting.pop_front();
                hold.unlock();
                Result<Out> done = transform(index, std::move(item));
                hold.lock();
                if (!done) failed_at(index);
                if (index < end) finished.emplace(index, std::move(done));
            } else {
                changed.wait(hold);
            }
        }
        if (failure) outcome = std::move(*failure);
    };

    auto work = [&] {
        std::unique_lock<std::mutex> hold(lock);
        ++entered_workers;
        changed.notify_all();
        for (;;) {
            changed.wait(hold, [&] { return closed || !waiting.empty(); });
            if (closed) return;
            auto [index, item] = std::move(waiting.front());
            waiting.pop_front();
            hold.unlock();
            std::optional<Result<Out>> done;
            try {
                done.emplace(transform(index, std::move(item)));
            } catch (...) {
                hold.lock();
                if (!thrown) thrown = std::current_exception();
                closed = true;
                waiting.clear();
                changed.notify_all();
                return;
            }
            hold.lock();
            if (!*done) failed_at(index);
            if (index < end) finished.emplace(index, std::move(*done));
            changed.notify_all();
        }
    };

    run_on_workers(workers + 1, [&](std::size_t w) {
        if (w > 0) return work();
        try {
            lead();
        } catch (...) {
            std::lock_guard<std::mutex> hold(lock);
            if (!thrown) thrown = std::current_exception();
        }
        close();
    });
    if (thrown) std::rethrow_exception(thrown);
    return outcome;
}

}  // namespace corvalind
