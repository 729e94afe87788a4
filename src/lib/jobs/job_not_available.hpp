#pragma once
// The result toast of a job whose work is not built yet: it says so and
// never pretends to have done anything.

#include <string_view>

#include "lib/app/app.hpp"

namespace corvalind {

// "<what> is not available yet", hidden after the usual delay.
void show_job_not_available(const AppHandle& app, std::string_view what);

}  // namespace corvalind
