#pragma once
// The desktop's terminal emulator.

#include <filesystem>
#include <string_view>

#include "base/result.hpp"

namespace corvalind::platform {

// open_terminal's failure when no terminal program is installed at all; the
// caller words it for the user.
inline constexpr std::string_view k_no_terminal_program = "no terminal program is installed";

class Terminal {
public:
    virtual ~Terminal() = default;
    // Starts a terminal working in `folder`, not waited for. Callable from
    // any thread.
    virtual Status open_terminal(const std::filesystem::path& folder) = 0;
};

}  // namespace corvalind::platform
