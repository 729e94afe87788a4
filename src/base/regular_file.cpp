#include "base/regular_file.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "base/result.hpp"

namespace corvalind {

int open_regular_file(const std::filesystem::path& path, int& err, std::uint64_t* size) {
    int fd;
    do fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    while (fd < 0 && errno == EINTR);
    if (fd < 0) {
        err = errno;
        return -1;
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0) err = errno;
    else if (!S_ISREG(st.st_mode)) err = S_ISDIR(st.st_mode) ? EISDIR : k_not_a_regular_file;
    else err = 0;
    if (err != 0) {
        ::close(fd);
        return -1;
    }
    // Reads of a regular file ignore the flag; clear it all the same for callers that hand the descriptor on.
    if (const int flags = ::fcntl(fd, F_GETFL); flags >= 0) (void)::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
    if (size) *size = std::uint64_t(st.st_size);
    return fd;
}

std::string open_error_text(int err) {
    return err == k_not_a_regular_file ? std::string("Not a regular file") : os_error_text(err);
}

SmallFileRead read_small_regular_file(const std::filesystem::path& path, std::uint64_t max_bytes, std::string& out) {
    out.clear();
    int err = 0;
    std::uint64_t size = 0;
    const int fd = open_regular_file(path, err, &size);
    if (fd < 0) return err == ENOENT || err == ENOTDIR ? SmallFileRead::Missing : SmallFileRead::Unreadable;
    struct Closer {
        int fd;
        ~Closer() { ::close(fd); }
    } closer{fd};
    if (size > max_bytes) return SmallFileRead::TooLarge;
    // The recorded size is a hint; the file may grow meanwhile, so the limit is checked as the bytes arrive.
    char buffer[8192];
    for (;;) {
        const ssize_t got = ::read(fd, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) {
            out.clear();
            return SmallFileRead::Unreadable;
        }
        if (got == 0) break;
        if (out.size() + std::size_t(got) > max_bytes) {
            out.clear();
            return SmallFileRead::TooLarge;
        }
        out.append(buffer, std::size_t(got));
    }
    return SmallFileRead::Read;
}

Result<std::vector<std::uint8_t>> read_regular_file_bytes(const std::filesystem::path& path,
                                                          std::uint64_t max_bytes) {
    int err = 0;
    std::uint64_t size = 0;
    const int fd = open_regular_file(path, err, &size);
    if (fd < 0) return error(open_error_text(err));
    struct Closer {
        int fd;
        ~Closer() { ::close(fd); }
    } closer{fd};
    if (size > max_bytes) return error(os_error_text(EFBIG));
    // Read straight into place: the recorded size is a hint, the file may grow or shrink meanwhile.
    std::vector<std::uint8_t> out(std::size_t(size) + 1);
    std::size_t filled = 0;
    for (;;) {
        if (filled == out.size()) {
            if (out.size() > max_bytes) return error(os_error_text(EFBIG));
            out.resize(std::min<std::uint64_t>(out.size() * 2, max_bytes + 1));
        }
        const ssize_t got = ::read(fd, out.data() + filled, out.size() - filled);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) return error(os_error_text(errno));
        if (got == 0) break;
        filled += std::size_t(got);
    }
    if (filled > max_bytes) return error(os_error_text(EFBIG));
    out.resize(filled);
    return out;
}

}  // namespace corvalind
