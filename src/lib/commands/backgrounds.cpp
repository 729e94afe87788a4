/*
 * Collects the WebP pictures lying directly in one folder and returns each as its file stem plus
 * base64 text, sorted by name. The listing picks candidates by extension and name, and a
 * size-capped reader loads each one. A missing folder gives an empty list, and a file that cannot
 * be used is left out, so callers never see an error.
 */
#include "lib/commands/backgrounds.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <optional>

#include "base/base64.hpp"
#include "base/utf8.hpp"

namespace corvalind {

namespace {

constexpr std::uint64_t k_max_background_bytes = 64ull << 20;

// Opened without blocking, so a FIFO in the folder cannot stall the call.
std::optional<std::vector<std::uint8_t>> read_small_regular_file(const std::filesystem::path& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return std::nullopt;
    struct stat st {};
    std::optional<std::vector<std::uint8_t>> bytes;
    // Checked on the open descriptor, so the file measured is the file read even if the path is
    // replaced meanwhile.
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && std::uint64_t(st.st_size) <= k_max_background_bytes) {
        // The spare byte leaves room to see the end: a 10-byte file gets 11 bytes, the first read
        // can return 10 and the next returns 0.
        std::vector<std::uint8_t> buffer(std::size_t(st.st_size) + 1);
        std::size_t got = 0;
        for (;;) {
            const ssize_t n = ::read(fd, buffer.data() + got, buffer.size() - got);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) {
                if (n == 0) {
                    // Drops the spare byte, and more if the file shrank after it was measured.
                    buffer.resize(got);
                    bytes = std::move(buffer);
                }
                break;
            }
            got += std::size_t(n);
            // The file grew while it was read: over the limit, or no longer the file we measured.
            if (got == buffer.size()) break;
        }
    }
    ::close(fd);
    return bytes;
}

}  // namespace

std::vector<BackgroundPicture> list_background_pictures(const std::filesystem::path& folder) {
    std::vector<BackgroundPicture> pictures;
    std::error_code ec;
    if (!std::filesystem::is_directory(folder, ec)) return pictures;
    std::filesystem::directory_iterator it(folder, ec), end;
    // An error while stepping ends the loop but keeps the pictures gathered so far.
    for (; !ec && it != end; it.increment(ec)) {
        const std::filesystem::path& path = it->path();
        // Case matters: "a.WEBP" is skipped.
        if (path.extension().native() != ".webp") continue;
        const std::string stem = path.stem().native();
        if (stem.empty() || !is_valid_utf8(stem)) continue;
        auto bytes = read_small_regular_file(path);
        if (!bytes) continue;
        pictures.push_back({stem, base64_encode(*bytes)});
    }
    // Directory order is unspecified, so sorting makes the list repeatable; the order is bytewise,
    // "Z" before "a".
    std::stable_sort(pictures.begin(), pictures.end(),
                     [](const BackgroundPicture& a, const BackgroundPicture& b) { return a.name < b.name; });
    return pictures;
}

}  // namespace corvalind
