#include "base/regular_file.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "base/result.hpp"
#include "base/unique_fd.hpp"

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
    if (::fstat(fd, &st) != 0)
        err = errno;
    else if (!S_ISREG(st.st_mode))
        err = S_ISDIR(st.st_mode) ? EISDIR : k_not_a_regular_file;
    else
        err = 0;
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

namespace {

// The rest of an open regular file of `size` bytes, which the caller closes.
template <class Bytes>
FileRead read_whole_descriptor(int fd, std::uint64_t size, std::uint64_t max_bytes, Bytes& out, int& err) {
    if (size > max_bytes) return FileRead::TooLarge;
    // Read straight into place: the recorded size is a hint, the file may grow or shrink meanwhile, so the limit
    // is checked as the bytes arrive.
    out.resize(std::size_t(size) + 1);
    std::size_t filled = 0;
    const auto fail = [&](FileRead outcome) {
        out.clear();
        return outcome;
    };
    for (;;) {
        if (filled == out.size()) {
            if (out.size() > max_bytes) return fail(FileRead::TooLarge);
            out.resize(std::min<std::uint64_t>(out.size() * 2, max_bytes + 1));
        }
        const ssize_t got = ::read(fd, out.data() + filled, out.size() - filled);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) {
            err = errno;
            return fail(FileRead::ReadFailed);
        }
        if (got == 0) break;
        filled += std::size_t(got);
    }
    if (filled > max_bytes) return fail(FileRead::TooLarge);
    out.resize(filled);
    return FileRead::Read;
}

template <class Bytes>
FileRead read_whole(const std::filesystem::path& path, std::uint64_t max_bytes, Bytes& out, int& err) {
    out.clear();
    std::uint64_t size = 0;
    const int fd = open_regular_file(path, err, &size);
    if (fd < 0) return err == ENOENT || err == ENOTDIR ? FileRead::Missing : FileRead::OpenFailed;
    const UniqueFd closer(fd);
    return read_whole_descriptor(fd, size, max_bytes, out, err);
}

}  // namespace

FileRead read_whole_regular_file(const std::filesystem::path& path, std::uint64_t max_bytes, std::string& out,
                                 int& err) {
    return read_whole(path, max_bytes, out, err);
}

FileRead read_whole_regular_file(const std::filesystem::path& path, std::uint64_t max_bytes,
                                 std::vector<std::uint8_t>& out, int& err) {
    return read_whole(path, max_bytes, out, err);
}

Result<std::vector<std::uint8_t>> read_regular_file_bytes(const std::filesystem::path& path, std::uint64_t max_bytes) {
    std::vector<std::uint8_t> out;
    int err = 0;
    switch (read_whole_regular_file(path, max_bytes, out, err)) {
        case FileRead::Read:
            return out;
        case FileRead::Missing:
        case FileRead::OpenFailed:
            return error(open_error_text(err));
        case FileRead::ReadFailed:
            return error(os_error_text(err));
        case FileRead::TooLarge:
            return error(os_error_text(EFBIG));
    }
    return error(os_error_text(EIO));
}

std::optional<std::string> read_small_file(const std::filesystem::path& path, std::uint64_t max_bytes) {
    int fd;
    do fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY);
    while (fd < 0 && errno == EINTR);
    if (fd < 0) return std::nullopt;
    const UniqueFd closer(fd);
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
    std::string text;
    int err = 0;
    if (read_whole_descriptor(fd, std::uint64_t(st.st_size), max_bytes, text, err) != FileRead::Read)
        return std::nullopt;
    return text;
}

}  // namespace corvalind
