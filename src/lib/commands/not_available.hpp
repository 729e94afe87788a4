#pragma once
// The answer of a command whose work is not built yet: a failure, never a
// pretended success.

#include <string>
#include <string_view>

#include "base/result.hpp"

namespace corvalind {

inline Error not_available_yet(std::string_view command) {
    return error(std::string(command) + " is not available yet");
}

}  // namespace corvalind
