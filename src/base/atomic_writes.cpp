/*
 * Replaces a whole file by filling a hidden sibling, flushing it and renaming it over the target.
 * The write_file_atomically() overloads differ only in how they fill the descriptor.
 * TemporarySibling owns the sibling until kept() is called, so an earlier failure makes its
 * destructor remove the file.
 */
#include "base/atomic_writes.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <string>

#include "base/descriptor_write.hpp"
#include "base/output_files.hpp"

namespace corvalind {

namespace fs = std::filesystem;

namespace {

Error last_os_error() { return error(os_error_text(errno)); }

const std::uint8_t* byte_data(std::string_view bytes) { return reinterpret_cast<const std::uint8_t*>(bytes.data()); }

Status write_atomically(const fs::path& target, const std::function<Status(int fd)>& fill) {
    const fs::path temp = partial_temp_path(target);
    TemporarySibling sibling(temp);
    CV_TRY(sibling.create_and_fill(fill));
    if (::rename(temp.c_str(), target.c_str()) != 0) return last_os_error();
    // Only after the rename succeeded: called sooner, it would leave the sibling behind when the
    // rename fails.
    sibling.kept();
    // A claimed placeholder filled this way is finished.
    release_reserved_output(target);
    return {};
}

}  // namespace

fs::path partial_temp_path(const fs::path& target) {
    std::string name = target.filename().native();
    if (name.empty() || name == "." || name == "..") name = "out";
    // Staying in the target's folder keeps the rename within one directory; "a/report.pdf" gives
    // "a/.report.pdf.partial".
    return target.parent_path() / ("." + name + ".partial");
}

Status write_file_atomically(const fs::path& target, std::span<const std::uint8_t> bytes) {
    return write_atomically(target, [&](int fd) { return write_whole_buffer(fd, bytes.data(), bytes.size()); });
}

Status write_file_atomically(const fs::path& target, std::string_view bytes) {
    return write_atomically(target, [&](int fd) { return write_whole_buffer(fd, byte_data(bytes), bytes.size()); });
}

Status write_file_atomically(const fs::path& target, const std::function<Status(int fd)>& fill) {
    return write_atomically(target, fill);
}

TemporarySibling::~TemporarySibling() {
    // Set only between a successful creation and kept(), so nothing is removed that this object
    // did not create.
    if (!m_identity) return;
    remove_if_same_file(m_path, *m_identity);
    (void)pending_files().take(m_path, PendingKind::Sibling);
}

Status TemporarySibling::create_and_fill(const std::function<Status(int fd)>& fill) {
    if (::unlink(m_path.c_str()) != 0 && errno != ENOENT) return last_os_error();
    int fd;
    // O_EXCL makes the open fail if something took the name again after the unlink.
    do fd = ::open(m_path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    while (fd < 0 && errno == EINTR);
    if (fd < 0) return last_os_error();
    struct stat st {};
    if (::fstat(fd, &st) != 0) {
        // Saved first, since close() and unlink() may overwrite errno.
        Error failure = last_os_error();
        ::close(fd);
        ::unlink(m_path.c_str());
        return failure;
    }
    m_identity = identity_of(st);
    // Registered before filling starts, so the file is listed as pending for as long as it is
    // incomplete.
    pending_files().add(m_path, {PendingKind::Sibling, *m_identity});

    Status written = fill(fd);
    // The first failure is the one reported; the descriptor is closed in either case.
    if (written && ::fsync(fd) != 0) written = last_os_error();
    if (::close(fd) != 0 && written) written = last_os_error();
    return written;
}

void TemporarySibling::kept() {
    (void)pending_files().take(m_path, PendingKind::Sibling);
    m_identity.reset();
}

}  // namespace corvalind
