#pragma once
// Lines for the support log from the floors below the application, which
// sets the sink at start-up; until then they go to standard error.

#include <functional>
#include <string_view>

namespace corvalind {

void set_diagnostic_log(std::function<void(std::string_view)> sink);

// One line; never fails.
void log_diagnostic(std::string_view line);

}  // namespace corvalind
