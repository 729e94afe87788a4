#pragma once
// The update commands. The dispatcher runs them on the pool: they may wait
// on the network, and the page's call stays pending until they return.

#include <optional>
#include <string>

#include "lib/app/app.hpp"

namespace corvalind {

// The new version, or nothing when none is offered.
Result<std::optional<std::string>> cmd_check_update(const AppHandle& app);
Status cmd_install_update(const AppHandle& app);

}  // namespace corvalind
