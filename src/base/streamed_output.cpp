#include "base/streamed_output.hpp"

#include <fcntl.h>
#include <unistd.h>
#include <cerrno>

#include "base/output_files.hpp"

namespace corvalind {
namespace {

Status fill_partial(const std::filesystem::path& partial, const std::function<Status(int fd)>& fill) {
    // Inside a fresh private folder: nothing can stand there, and nothing is followed.
    const int fd = ::open(partial.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd < 0) return error(os_error_text(errno));
    Status status = fill(fd);
    if (::close(fd) != 0 && status) status = error(os_error_text(errno));
    return status;
}

}  // namespace

Result<std::filesystem::path> write_streamed_output(const std::filesystem::path& folder, std::string_view stem,
                                                    std::string_view ext, const std::function<Status(int fd)>& fill) {
    auto reserved = reserve_free_output_path(folder, stem, ext);
    if (!reserved) return reserved;
    auto partial = private_partial_path(*reserved);
    Status status = partial ? fill_partial(*partial, fill) : Status(std::move(partial).take_error());
    if (status) status = publish_partial_output(*reserved);  // flushes, then moves
    if (!status) {
        discard_reserved_output(*reserved);
        return std::move(status).take_error();
    }
    return reserved;
}

}  // namespace corvalind
