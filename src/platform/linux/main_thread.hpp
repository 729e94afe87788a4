#pragma once
// GTK belongs to the main thread: calls from job and timer threads are
// carried out there and waited for.

#include <glib.h>

#include <future>
#include <memory>

#include "platform/shell.hpp"

namespace corvalind::linux_platform {

inline bool on_main_thread() { return g_main_context_is_owner(g_main_context_default()); }

// Runs `f` on the main thread and answers its result; at once when already there.
template <class F>
auto on_main(platform::Shell& shell, F f) -> decltype(f()) {
    if (on_main_thread()) return f();
    auto promise = std::make_shared<std::promise<decltype(f())>>();
    auto future = promise->get_future();
    shell.run_on_main([promise, f]() mutable { promise->set_value(f()); });
    return future.get();
}

}  // namespace corvalind::linux_platform
