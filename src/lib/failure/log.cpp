#include "lib/failure/log.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <mutex>
#include <string>
#include <system_error>

#include "lib/settings/settings.hpp"

namespace corvalind {

namespace fs = std::filesystem;

namespace {

// Size check, rename and append as one step: otherwise a writer that
// checked before another one rotated renames the fresh log over log.old.txt
// and the previous generation is lost.
std::mutex& log_mutex() {
    static std::mutex mutex;
    return mutex;
}

void write_whole(int fd, const std::string& line) {
    std::size_t done = 0;
    while (done < line.size()) {
        ssize_t n = ::write(fd, line.data() + done, line.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;
        done += std::size_t(n);
    }
}

}  // namespace

fs::path log_file_path() { return data_dir() / "log.txt"; }
fs::path old_log_file_path() { return data_dir() / "log.old.txt"; }

void append_log_line(std::string_view text) {
    const fs::path log = log_file_path();
    const fs::path old = log.parent_path() / "log.old.txt";
    std::string line;
    line.reserve(text.size() + 1);
    line.append(text).push_back('\n');

    std::lock_guard guard(log_mutex());
    std::error_code ec;
    const std::uintmax_t size = fs::file_size(log, ec);
    if (!ec && size > k_log_rotation_threshold) fs::rename(log, old, ec);

    const int fd = ::open(log.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) return;
    write_whole(fd, line);
    ::close(fd);
}

}  // namespace corvalind
