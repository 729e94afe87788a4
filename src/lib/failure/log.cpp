#include "lib/failure/log.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <mutex>
#include <string>
#include <system_error>

#include "base/utf8.hpp"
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

// One failure is one line: file names (archive entries among them) may carry line breaks and terminal escapes,
// so C0, DEL and C1 controls, and bytes that are not UTF-8, are written as `\n` or `\xNN`.
void append_escaped(std::string& line, std::string_view text) {
    static constexpr char k_hex[] = "0123456789abcdef";
    auto escape_byte = [&line](unsigned char b) {
        line.append("\\x").push_back(k_hex[b >> 4]);
        line.push_back(k_hex[b & 0xF]);
    };
    std::size_t i = 0;
    while (i < text.size()) {
        const auto b = static_cast<unsigned char>(text[i]);
        if (b == '\n') {
            line.append("\\n");
            ++i;
        } else if (b < 0x20 || b == 0x7F) {
            escape_byte(b);
            ++i;
        } else if (b < 0x80) {
            line.push_back(char(b));
            ++i;
        } else {
            std::size_t len = 1;
            while (len < 4 && i + len < text.size() && !is_valid_utf8(text.substr(i, len))) ++len;
            if (!is_valid_utf8(text.substr(i, len))) {
                escape_byte(b);
                ++i;
            } else if (b == 0xC2 && static_cast<unsigned char>(text[i + 1]) < 0xA0) {
                escape_byte(static_cast<unsigned char>(text[i + 1]));  // a C1 control, U+0080 to U+009F
                i += 2;
            } else {
                line.append(text.substr(i, len));
                i += len;
            }
        }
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
    append_escaped(line, text);
    line.push_back('\n');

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
