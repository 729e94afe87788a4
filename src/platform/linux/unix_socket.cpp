/*
 * Opens and checks AF_UNIX stream sockets, then carries newline-ended text over them. Listening
 * and connecting build their address in the same helper and hand back a descriptor the caller must
 * close. Reading keeps its state in a buffer the caller owns, so the same buffer has to be passed
 * for each read on one connection. System call failures come back as error text taken from errno.
 */
#include "platform/linux/unix_socket.hpp"

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace corvalind::linux_platform {

namespace {

Result<sockaddr_un> socket_address(const std::filesystem::path& path) {
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    const std::string& p = path.native();
    // The terminating null must fit too: with Linux's 108-byte sun_path, 107 bytes pass and 108
    // are refused.
    if (p.size() >= sizeof addr.sun_path) return error("socket path too long: " + p);
    std::memcpy(addr.sun_path, p.c_str(), p.size() + 1);
    return addr;
}

}  // namespace

Status ensure_private_folder(const std::filesystem::path& folder) {
    std::error_code ec;
    if (folder.has_parent_path()) std::filesystem::create_directories(folder.parent_path(), ec);
    // An existing entry is no failure here; the checks below decide whether it will do.
    if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) return error(os_error_text(errno));
    struct stat st {};
    // lstat does not follow a symbolic link, so a link in the folder's place fails the directory
    // test. For the mode, 0755 & 077 leaves 055 and is refused, while 0700 leaves 0.
    if (::lstat(folder.c_str(), &st) != 0) return error(os_error_text(errno));
    if (!S_ISDIR(st.st_mode) || st.st_uid != ::getuid() || (st.st_mode & 077) != 0)
        return error(folder.string() + " is not a private folder of this user");
    return {};
}

Result<int> listen_unix_socket(const std::filesystem::path& path) {
    auto addr = CV_TRY(socket_address(path));
    // Only a stale socket of ours is cleared away: a file or another user's socket at the path stays and the
    // bind below refuses it.
    struct stat st {};
    if (::lstat(path.c_str(), &st) == 0 && S_ISSOCK(st.st_mode) && st.st_uid == ::getuid()) ::unlink(path.c_str());
    int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return error(os_error_text(errno));
    // The bound name takes the descriptor's mode: owner only, without touching the process's umask, which
    // other threads share.
    if (::fchmod(fd, 0600) != 0 || ::bind(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0 ||
        ::listen(fd, 16) != 0) {
        // Kept before close, which may overwrite errno.
        int e = errno;
        ::close(fd);
        return error(os_error_text(e));
    }
    return fd;
}

Result<int> connect_unix_socket(const std::filesystem::path& path) {
    auto addr = CV_TRY(socket_address(path));
    int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return error(os_error_text(errno));
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0) {
        int e = errno;
        ::close(fd);
        return error(os_error_text(e));
    }
    return fd;
}

bool peer_is_same_user(int fd) {
    ucred cred{};
    socklen_t len = sizeof cred;
    return ::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) == 0 && cred.uid == ::getuid();
}

// Bytes after the newline stay in `buffer` for the next call. At end of stream an unfinished last
// line is still returned; an empty optional means nothing was left.
Result<std::optional<std::string>> read_line(int fd, std::string& buffer, std::size_t limit) {
    // Only the bytes read since the last look are searched: a line of
    // hundreds of megabytes stays linear.
    std::size_t searched = 0;
    for (;;) {
        if (auto nl = buffer.find('\n', searched); nl != std::string::npos) {
            std::string line = buffer.substr(0, nl);
            buffer.erase(0, nl + 1);
            return std::optional<std::string>(std::move(line));
        }
        searched = buffer.size();
        // Reached only when no newline is buffered, so an unfinished line cannot grow without
        // bound.
        if (buffer.size() > limit) return error("message too long");
        char chunk[65536];
        ssize_t n = ::read(fd, chunk, sizeof chunk);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return error(os_error_text(errno));
        if (n == 0) {
            if (buffer.empty()) return std::optional<std::string>();
            std::string line = std::move(buffer);
            buffer.clear();
            return std::optional<std::string>(std::move(line));
        }
        buffer.append(chunk, std::size_t(n));
    }
}

Status write_all(int fd, std::string_view data) {
    while (!data.empty()) {
        // A stream may take only part: if 4 of 10 bytes go, the loop sends the other 6.
        // MSG_NOSIGNAL turns a closed peer into an EPIPE error instead of a SIGPIPE that would by
        // default end the process.
        ssize_t n = ::send(fd, data.data(), data.size(), MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return error(os_error_text(errno));
        data.remove_prefix(std::size_t(n));
    }
    return {};
}

}  // namespace corvalind::linux_platform
