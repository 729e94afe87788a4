#include "base/early_writeback.hpp"

#include <fcntl.h>

namespace corvalind {

namespace {

constexpr std::uint64_t k_early_writeback_size = 1u << 20;

}  // namespace

void start_early_writeback(int fd, std::uint64_t size) {
    if (size >= k_early_writeback_size) ::sync_file_range(fd, 0, 0, SYNC_FILE_RANGE_WRITE);
}

}  // namespace corvalind
