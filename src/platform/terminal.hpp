#pragma once
// The desktop's terminal emulator.

#include <filesystem>

#include "base/result.hpp"

namespace corvalind::platform {

class Terminal {
public:
    virtual ~Terminal() = default;
    // Starts a terminal working in `folder`, not waited for. Callable from
    // any thread.
    virtual Status open_terminal(const std::filesystem::path& folder) = 0;
};

}  // namespace corvalind::platform
