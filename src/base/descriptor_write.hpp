#pragma once
// Writing a whole buffer to an open descriptor.

#include <cstddef>
#include <cstdint>

#include "base/result.hpp"

namespace corvalind {

// Every byte, through interruptions and short writes; the system's text on failure.
Status write_whole_buffer(int fd, const std::uint8_t* data, std::size_t size);

}  // namespace corvalind
