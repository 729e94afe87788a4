#include "lib/actions/file_copy.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <vector>

#include "base/atomic_writes.hpp"
#include "base/early_writeback.hpp"
#include "base/file_names.hpp"
#include "base/folder_removal.hpp"
#include "base/output_files.hpp"
#include "base/unique_fd.hpp"
#include "base/utf8.hpp"

namespace corvalind {

namespace fs = std::filesystem;

namespace {

constexpr mode_t k_kept_mode_bits = 07777;
constexpr std::size_t k_copy_chunk = std::size_t(1) << 30;
constexpr std::size_t k_fallback_buffer = std::size_t(1) << 20;

Error last_os_error() { return error(os_error_text(errno)); }

Error not_a_regular_file(std::string_view name) { return error(decode_utf8_lossy(name) + ": not a regular file"); }

UniqueFd open_at(int dir, const char* name, int flags, mode_t mode = 0) {
    int fd;
    do fd = ::openat(dir, name, flags | O_CLOEXEC, mode);
    while (fd < 0 && errno == EINTR);
    return UniqueFd(fd);
}

Status copy_data_by_reading(int from, int to) {
    std::vector<char> buffer(k_fallback_buffer);
    for (;;) {
        const ssize_t got = ::read(from, buffer.data(), buffer.size());
        if (got < 0) {
            if (errno == EINTR) continue;
            return last_os_error();
        }
        if (got == 0) return {};
        for (ssize_t done = 0; done < got;) {
            const ssize_t put = ::write(to, buffer.data() + done, std::size_t(got - done));
            if (put < 0) {
                if (errno == EINTR) continue;
                return last_os_error();
            }
            done += put;
        }
    }
}

// In the kernel where the file systems allow it (no copy through our
// memory, and a server-side copy on network mounts).
Status copy_data(int from, int to) {
    bool copied_any = false;
    for (;;) {
        const ssize_t n = ::copy_file_range(from, nullptr, to, nullptr, k_copy_chunk, 0);
        if (n > 0) {
            copied_any = true;
            continue;
        }
        if (n == 0) return {};
        if (errno == EINTR) continue;
        const bool unsupported = errno == EXDEV || errno == ENOSYS || errno == EINVAL || errno == EOPNOTSUPP;
        if (!unsupported || copied_any) return last_os_error();
        return copy_data_by_reading(from, to);
    }
}

// The source opened without following a link and without blocking on a
// FIFO; anything but a regular file is refused before a byte is read.
Result<UniqueFd> open_regular_source(int dir, const char* name, struct stat& st) {
    UniqueFd fd = open_at(dir, name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK);
    if (!fd) return errno == ELOOP ? not_a_regular_file(name) : last_os_error();
    if (::fstat(fd.get(), &st) != 0) return last_os_error();
    if (!S_ISREG(st.st_mode)) return not_a_regular_file(name);
    // Reads of a regular file never block anyway; the flag only kept a FIFO from holding the open.
    if (::fcntl(fd.get(), F_SETFL, ::fcntl(fd.get(), F_GETFL) & ~O_NONBLOCK) != 0) return last_os_error();
    return fd;
}

Status copy_file_contents(int src_dir, const char* src_name, int dst_dir, const char* dst_name) {
    struct stat st {};
    auto source = CV_TRY(open_regular_source(src_dir, src_name, st));
    UniqueFd target = open_at(dst_dir, dst_name, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW, 0600);
    if (!target) return last_os_error();
    CV_TRY(copy_data(source.get(), target.get()));
    if (::fchmod(target.get(), st.st_mode & k_kept_mode_bits) != 0) return last_os_error();
    start_early_writeback(target.get(), std::uint64_t(st.st_size));  // while the copy goes on
    if (::close(target.release()) != 0) return last_os_error();
    return {};
}

Status copy_link(int src_dir, const char* src_name, int dst_dir, const char* dst_name) {
    std::string target(PATH_MAX, '\0');
    const ssize_t n = ::readlinkat(src_dir, src_name, target.data(), target.size());
    if (n < 0) return last_os_error();
    target.resize(std::size_t(n));
    if (::symlinkat(target.c_str(), dst_dir, dst_name) != 0) return last_os_error();
    return {};
}

Status copy_folder_entries(int src_dir, int dst_dir);

// One entry of a tree into a folder this copy made, under its own name.
Status copy_entry(int src_dir, int dst_dir, const char* name) {
    struct stat st {};
    if (::fstatat(src_dir, name, &st, AT_SYMLINK_NOFOLLOW) != 0) return last_os_error();
    if (S_ISLNK(st.st_mode)) return copy_link(src_dir, name, dst_dir, name);
    if (S_ISREG(st.st_mode)) return copy_file_contents(src_dir, name, dst_dir, name);
    if (!S_ISDIR(st.st_mode)) return not_a_regular_file(name);
    // Writable while it fills; the source's mode once it is full.
    if (::mkdirat(dst_dir, name, 0700) != 0) return last_os_error();
    UniqueFd from = open_at(src_dir, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW);
    if (!from) return last_os_error();
    UniqueFd to = open_at(dst_dir, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW);
    if (!to) return last_os_error();
    CV_TRY(copy_folder_entries(from.get(), to.get()));
    if (::fchmod(to.get(), st.st_mode & k_kept_mode_bits) != 0) return last_os_error();
    return {};
}

Status copy_folder_entries(int src_dir, int dst_dir) {
    auto names = CV_TRY(folder_entry_names(src_dir));
    for (const std::string& name : names) CV_TRY(copy_entry(src_dir, dst_dir, name.c_str()));
    return {};
}

Status copy_tree_into(const fs::path& source, const fs::path& target) {
    UniqueFd from = open_at(AT_FDCWD, source.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW);
    if (!from) return last_os_error();
    UniqueFd to = open_at(AT_FDCWD, target.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW);
    if (!to) return last_os_error();
    struct stat st {};
    if (::fstat(from.get(), &st) != 0) return last_os_error();
    CV_TRY(copy_folder_entries(from.get(), to.get()));
    if (::fchmod(to.get(), st.st_mode & k_kept_mode_bits) != 0) return last_os_error();
    // One flush for the whole tree: one per file costs a journal commit each.
    if (::syncfs(to.get()) != 0) return last_os_error();
    return {};
}

// The ".partial" sibling created afresh: whatever stands under its name is
// removed, never opened or followed.
Status clear_partial(const fs::path& partial) {
    if (::unlink(partial.c_str()) != 0 && errno != ENOENT) return last_os_error();
    return {};
}

Status copy_onto_placeholder(const fs::path& source, const fs::path& reserved, const struct stat& st) {
    const fs::path partial = CV_TRY(partial_path_for(reserved));
    const std::string parent = source.has_parent_path() ? source.parent_path().native() : std::string(".");
    UniqueFd src_dir = open_at(AT_FDCWD, parent.c_str(), O_RDONLY | O_DIRECTORY);
    if (!src_dir) return last_os_error();
    const std::string name = source.filename().native();
    CV_TRY(clear_partial(partial));
    if (S_ISLNK(st.st_mode)) {
        CV_TRY(copy_link(src_dir.get(), name.c_str(), AT_FDCWD, partial.c_str()));
        return move_into_reserved_output(partial, reserved);
    }
    Status copied = copy_file_contents(src_dir.get(), name.c_str(), AT_FDCWD, partial.c_str());
    if (!copied) {
        ::unlink(partial.c_str());
        return copied;
    }
    return publish_partial_output(reserved);  // flushes it, then moves it over the placeholder
}

// Filled in a hidden folder beside the final name and renamed to it once
// whole: a copy that fails or is killed never leaves part of the tree, nor
// an empty folder, under the final name, and the journal lets the next
// start remove it.
Status copy_tree_to_free_name(const fs::path& source, const fs::path& target) {
    auto partial = CV_TRY(FolderOutput::create(output_folder_of(target), target.filename().native()));
    CV_TRY(copy_tree_into(source, partial.path()));
    CV_TRY(partial.publish());
    return {};
}

}  // namespace

Status copy_dir_recursive(const fs::path& source, const fs::path& target) {
    struct stat st {};
    if (::lstat(source.c_str(), &st) != 0) return last_os_error();
    if (S_ISDIR(st.st_mode)) return copy_tree_to_free_name(source, target);
    if (S_ISREG(st.st_mode) || S_ISLNK(st.st_mode)) return copy_onto_placeholder(source, target, st);
    return not_a_regular_file(source.filename().native());
}

Status remove_path(const fs::path& path) { return remove_tree(path); }

std::string discard_failed_copy(const fs::path& target, const Error& copy_error) {
    // Only our sibling, and the placeholder while it is still our empty claim: a file that took the name
    // meanwhile is someone else's.
    discard_reserved_output(target);
    return copy_error.text;
}

}  // namespace corvalind
