#pragma once
// Bringing the program's own windows to the user.

#include "lib/app/app.hpp"

namespace corvalind {

// Sends `cv:state`, then shows, unminimises and focuses the dashboard.
void show_dashboard(const AppHandle& app);

}  // namespace corvalind
