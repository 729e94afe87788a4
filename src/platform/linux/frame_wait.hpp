#pragma once
// The wait for a window's page to draw: what a concealed window waits for
// before it comes on screen.

#include <functional>

namespace corvalind::linux_platform {

struct ShellWindow;

// Runs `then` once the window has drawn the page's frame that follows
// everything sent to it so far, or with false once the wait ran out.
void after_next_frame(ShellWindow& window, std::function<void(bool painted)> then);

}  // namespace corvalind::linux_platform
