#pragma once
// The asynchronous runtime: one small pool of our own for work that must not
// hold the main thread (update check and install, the wheel's readiness
// wait, the editor's picture work). Callable from any thread.

#include <functional>

namespace corvalind {

// Runs `task` on a pool thread. The pool grows up to a few threads when all
// are busy (an update check may wait on the network for long), so one slow
// task never stalls the others for good.
void run_on_pool(std::function<void()> task);

}  // namespace corvalind
