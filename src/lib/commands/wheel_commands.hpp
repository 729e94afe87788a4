#pragma once
// The wheel page's readiness report.

#include "lib/app/app.hpp"

namespace corvalind {

Status cmd_wheel_ready(const AppHandle& app);

}  // namespace corvalind
