/*
 * Deletes trees through open descriptors: each folder is opened without following a link, its
 * entries are listed, and each is examined and unlinked relative to that descriptor. Sub-folders
 * recurse before their own removal, which holds one descriptor open per level of depth. The first
 * failure stops the work, leaving whatever was already removed gone.
 */
#include "base/folder_removal.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string_view>

namespace corvalind {

namespace {

Error last_os_error() { return error(os_error_text(errno)); }

}  // namespace

UniqueFd open_folder_no_follow(int dir, const char* name) {
    int fd;
    do fd = ::openat(dir, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    while (fd < 0 && errno == EINTR);
    return UniqueFd(fd);
}

Result<std::vector<std::string>> folder_entry_names(int dir_fd) {
    // closedir closes the descriptor its stream was made from, so the stream gets a duplicate and
    // the caller's stays open.
    const int listing = ::dup(dir_fd);
    if (listing < 0) return last_os_error();
    DIR* dir = ::fdopendir(listing);
    if (!dir) {
        // Taken before close, which may overwrite errno.
        Error failure = last_os_error();
        ::close(listing);
        return failure;
    }
    // The duplicate shares the position: start from the top whatever was read before.
    ::rewinddir(dir);
    std::vector<std::string> names;
    // readdir returns null both at the end and on failure; only errno, cleared before each call,
    // tells them apart.
    errno = 0;
    while (const dirent* entry = ::readdir(dir)) {
        const std::string_view name = entry->d_name;
        if (name != "." && name != "..") names.emplace_back(name);
        errno = 0;
    }
    const int err = errno;
    ::closedir(dir);
    if (err != 0) return error(os_error_text(err));
    return names;
}

Status remove_folder_entries(int dir_fd) {
    // The whole list is read before anything is removed, so the folder does not change under the
    // listing.
    auto names = CV_TRY(folder_entry_names(dir_fd));
    for (const std::string& name : names) {
        struct stat st {};
        if (::fstatat(dir_fd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
            // An entry that vanished since the listing counts as removed, here and at the unlink
            // below.
            if (errno == ENOENT) continue;
            return last_os_error();
        }
        if (S_ISDIR(st.st_mode)) {
            UniqueFd sub = open_folder_no_follow(dir_fd, name.c_str());
            if (!sub) return last_os_error();
            CV_TRY(remove_folder_entries(sub.get()));
        }
        if (::unlinkat(dir_fd, name.c_str(), S_ISDIR(st.st_mode) ? AT_REMOVEDIR : 0) != 0 && errno != ENOENT)
            return last_os_error();
    }
    return {};
}

Status remove_tree(const std::filesystem::path& path) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
        UniqueFd dir = open_folder_no_follow(AT_FDCWD, path.c_str());
        if (!dir) return last_os_error();
        CV_TRY(remove_folder_entries(dir.get()));
        dir.reset();
        if (::rmdir(path.c_str()) != 0) return last_os_error();
        return {};
    }
    // Also reached when lstat failed, so a missing path is reported as an error by unlink, unlike
    // a missing entry inside a folder.
    if (::unlink(path.c_str()) != 0) return last_os_error();
    return {};
}

}  // namespace corvalind
