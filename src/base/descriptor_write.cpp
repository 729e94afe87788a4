/*
 * Loops over write(2), advancing past what each call accepted, so a failure partway leaves the
 * earlier bytes written.
 */
#include "base/descriptor_write.hpp"

#include <unistd.h>

#include <cerrno>

namespace corvalind {

Status write_whole_buffer(int fd, const std::uint8_t* data, std::size_t size) {
    while (size > 0) {
        const ssize_t written = ::write(fd, data, size);
        if (written < 0) {
            if (errno == EINTR) continue;
            return error(os_error_text(errno));
        }
        // A zero count would leave size unchanged and repeat the loop forever.
        if (written == 0) return error("short write");
        data += written;
        size -= static_cast<std::size_t>(written);
    }
    return {};
}

}  // namespace corvalind
