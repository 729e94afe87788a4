#pragma once
// Starting a file's writeback before its flush, so that the flush before the
// file is published has little left to wait for.

#include <cstdint>

namespace corvalind {

// Large files start their writeback at once; small ones wait for the flush,
// which writes them out together.
void start_early_writeback(int fd, std::uint64_t size);

}  // namespace corvalind
