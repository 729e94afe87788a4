#include "base/output_files.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <functional>
#include <mutex>
#include <optional>
#include <unordered_map>
#include <utility>
#include <vector>

#include "base/descriptor_write.hpp"
#include "base/output_journal.hpp"
#include "base/unique_fd.hpp"
#include "base/utf8.hpp"

namespace corvalind {

namespace fs = std::filesystem;

namespace {

constexpr std::uint32_t k_last_output_number = 9999;

struct FileIdentity {
    dev_t dev = 0;
    ino_t ino = 0;
    friend bool operator==(const FileIdentity&, const FileIdentity&) = default;
};

FileIdentity identity_of(const struct stat& st) { return {st.st_dev, st.st_ino}; }

Error last_os_error() { return error(os_error_text(errno)); }

// What this process created and has not finished: a placeholder (whose
// sibling another writer may be filling, possibly inside a private folder),
// a sibling being written, or a reserved empty folder whose tree is being
// copied into a private folder beside it.
enum class PendingKind { Placeholder, Sibling, Folder };

struct PrivateFolder {
    fs::path path;
    FileIdentity identity;
};

struct PendingFile {
    PendingKind kind;
    FileIdentity identity;
    std::optional<PrivateFolder> folder;  // placeholders and folders only
};

char journal_kind(PendingKind kind) {
    switch (kind) {
        case PendingKind::Placeholder:
            return k_journal_placeholder;
        case PendingKind::Sibling:
            return k_journal_sibling;
        case PendingKind::Folder:
            return k_journal_reserved_folder;
    }
    return k_journal_sibling;
}

class PendingFiles {
public:
    void add(const fs::path& path, PendingFile file) {
        std::lock_guard guard(m_mutex);
        m_files.insert_or_assign(path.native(), file);
        write_journal_locked();
    }
    std::optional<PendingFile> take(const fs::path& path, PendingKind kind) {
        std::lock_guard guard(m_mutex);
        auto it = m_files.find(path.native());
        if (it == m_files.end() || it->second.kind != kind) return std::nullopt;
        PendingFile file = it->second;
        m_files.erase(it);
        write_journal_locked();
        return file;
    }
    std::optional<PendingFile> find(const fs::path& path, PendingKind kind) {
        std::lock_guard guard(m_mutex);
        auto it = m_files.find(path.native());
        if (it == m_files.end() || it->second.kind != kind) return std::nullopt;
        return it->second;
    }
    std::optional<FileIdentity> claimed_identity(const fs::path& path) {
        std::lock_guard guard(m_mutex);
        auto it = m_files.find(path.native());
        if (it == m_files.end() || it->second.kind != PendingKind::Placeholder) return std::nullopt;
        return it->second.identity;
    }
    // Outer nullopt: `reserved` is no claim of ours.
    std::optional<std::optional<PrivateFolder>> private_folder(const fs::path& reserved) {
        std::lock_guard guard(m_mutex);
        auto it = m_files.find(reserved.native());
        if (it == m_files.end() || it->second.kind != PendingKind::Placeholder) return std::nullopt;
        return it->second.folder;
    }
    // False when the claim is gone or already has a folder.
    bool set_private_folder(const fs::path& reserved, PrivateFolder folder) {
        std::lock_guard guard(m_mutex);
        auto it = m_files.find(reserved.native());
        if (it == m_files.end() || it->second.kind != PendingKind::Placeholder || it->second.folder) return false;
        it->second.folder = std::move(folder);
        write_journal_locked();
        return true;
    }
    std::optional<PrivateFolder> take_private_folder(const fs::path& reserved) {
        std::lock_guard guard(m_mutex);
        auto it = m_files.find(reserved.native());
        if (it == m_files.end() || it->second.kind != PendingKind::Placeholder) return std::nullopt;
        std::optional<PrivateFolder> folder = std::exchange(it->second.folder, std::nullopt);
        if (folder) write_journal_locked();
        return folder;
    }
    std::vector<std::pair<std::string, PendingFile>> take_all() {
        std::lock_guard guard(m_mutex);
        std::vector<std::pair<std::string, PendingFile>> all(m_files.begin(), m_files.end());
        m_files.clear();
        write_journal_locked();
        return all;
    }
    void set_journal(fs::path journal) {
        std::lock_guard guard(m_mutex);
        m_journal = std::move(journal);
        write_journal_locked();
    }

private:
    // The whole set each time.
    void write_journal_locked() {
        if (m_journal.empty()) return;
        std::string text;
        for (const auto& [path, file] : m_files) {
            append_journal_line(text, journal_kind(file.kind), file.identity.dev, file.identity.ino, path);
            if (file.folder)
                append_journal_line(text, k_journal_folder, file.folder->identity.dev, file.folder->identity.ino,
                                    file.folder->path);
        }
        write_output_journal(m_journal, text);
    }

    std::mutex m_mutex;
    std::unordered_map<std::string, PendingFile> m_files;
    fs::path m_journal;
};

// Never destroyed: job threads may still finish while the process exits.
PendingFiles& pending_files() {
    static auto* files = new PendingFiles;
    return *files;
}

// An empty regular file, and the very one this process claimed when known.
bool is_placeholder(const fs::path& path, std::optional<FileIdentity> claimed) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0) return false;
    if (!S_ISREG(st.st_mode) || st.st_size != 0) return false;
    return !claimed || identity_of(st) == *claimed;
}

enum class RemoveKind { File, Folder };

void remove_if_same_file(const fs::path& path, FileIdentity identity, RemoveKind kind = RemoveKind::File) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0 || identity_of(st) != identity) return;
    if (kind == RemoveKind::Folder)
        ::rmdir(path.c_str());
    else
        ::unlink(path.c_str());
}

void remove_placeholder_if_claimed(const fs::path& reserved, FileIdentity identity) {
    if (is_placeholder(reserved, identity)) ::unlink(reserved.c_str());
}

UniqueFd open_folder_at(int dir, const char* name) {
    int fd;
    do fd = ::openat(dir, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    while (fd < 0 && errno == EINTR);
    return UniqueFd(fd);
}

// Everything inside the open folder, sub-folders first emptied; a link is
// removed as a link, never followed.
Status remove_folder_entries(int dir_fd) {
    auto names = CV_TRY(folder_entry_names(dir_fd));
    for (const std::string& name : names) {
        struct stat st {};
        if (::fstatat(dir_fd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
            if (errno == ENOENT) continue;
            return last_os_error();
        }
        if (S_ISDIR(st.st_mode)) {
            UniqueFd sub = open_folder_at(dir_fd, name.c_str());
            if (!sub) return last_os_error();
            CV_TRY(remove_folder_entries(sub.get()));
        }
        if (::unlinkat(dir_fd, name.c_str(), S_ISDIR(st.st_mode) ? AT_REMOVEDIR : 0) != 0 && errno != ENOENT)
            return last_os_error();
    }
    return {};
}

// Empties and removes a private folder while it is still the one created.
// No link inside is followed.
void remove_private_folder(const PrivateFolder& folder) {
    UniqueFd fd = open_folder_at(AT_FDCWD, folder.path.c_str());
    if (!fd) return;
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0 || identity_of(st) != folder.identity) return;
    (void)remove_folder_entries(fd.get());
    fd.reset();
    remove_if_same_file(folder.path, folder.identity, RemoveKind::Folder);
}

// A hidden folder of our own beside `reserved` (mkdtemp, mode 0700), named
// after it where the name leaves room.
Result<PrivateFolder> make_private_folder(const fs::path& reserved) {
    constexpr std::size_t k_name_max = 255;
    const std::string tail = ".partial-XXXXXX";
    std::string folder_name = "." + reserved.filename().native() + tail;
    if (folder_name.size() > k_name_max) folder_name = tail;
    std::string pattern = (reserved.parent_path() / folder_name).native();
    if (!::mkdtemp(pattern.data())) return last_os_error();
    struct stat st {};
    if (::lstat(pattern.c_str(), &st) != 0) {
        Error failure = last_os_error();
        ::rmdir(pattern.c_str());
        return failure;
    }
    return PrivateFolder{pattern, identity_of(st)};
}

bool lacks_rename_flag(int err) { return err == EINVAL || err == ENOSYS || err == EOPNOTSUPP; }

Status check_output_name(std::string_view stem, std::string_view ext) {
    auto unsafe = [](std::string_view part) {
        return part.find('/') != std::string_view::npos || part.find('\0') != std::string_view::npos;
    };
    if (unsafe(stem) || unsafe(ext) || stem == "." || stem == ".." || (stem.empty() && ext.empty()))
        return error("invalid file name " + std::string(stem) + "." + std::string(ext));
    return {};
}

// A temporary sibling that this call creates, fills and flushes; removed
// again unless kept.
class TemporarySibling {
public:
    explicit TemporarySibling(fs::path path) : m_path(std::move(path)) {}
    TemporarySibling(const TemporarySibling&) = delete;
    TemporarySibling& operator=(const TemporarySibling&) = delete;
    ~TemporarySibling() {
        if (!m_identity) return;
        remove_if_same_file(m_path, *m_identity);
        (void)pending_files().take(m_path, PendingKind::Sibling);
    }

    // A leftover sibling (or whatever was planted under its name) is
    // removed rather than opened, so no link is ever followed and no other
    // file is truncated through a hard link.
    Status create_and_fill(const std::function<Status(int fd)>& fill) {
        if (::unlink(m_path.c_str()) != 0 && errno != ENOENT) return last_os_error();
        int fd;
        do fd = ::open(m_path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
        while (fd < 0 && errno == EINTR);
        if (fd < 0) return last_os_error();
        struct stat st {};
        if (::fstat(fd, &st) != 0) {
            Error failure = last_os_error();
            ::close(fd);
            ::unlink(m_path.c_str());
            return failure;
        }
        m_identity = identity_of(st);
        pending_files().add(m_path, {PendingKind::Sibling, *m_identity});

        Status written = fill(fd);
        if (written && ::fsync(fd) != 0) written = last_os_error();
        if (::close(fd) != 0 && written) written = last_os_error();
        return written;
    }

    // The sibling was moved to its final name.
    void kept() {
        (void)pending_files().take(m_path, PendingKind::Sibling);
        m_identity.reset();
    }

private:
    fs::path m_path;
    std::optional<FileIdentity> m_identity;
};

// Moves `from` to `to` only while nothing exists at `to`.
Status move_without_replacing(const fs::path& from, const fs::path& to) {
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return {};
    if (!lacks_rename_flag(errno)) return last_os_error();
    // File systems without the flag: a hard link cannot replace either.
    if (::link(from.c_str(), to.c_str()) == 0) {
        ::unlink(from.c_str());
        return {};
    }
    if (errno != EPERM && errno != EOPNOTSUPP && errno != ENOSYS) return last_os_error();
    // No hard links either (FAT, some FUSE mounts): check, then rename.
    struct stat st {};
    if (::lstat(to.c_str(), &st) == 0) return error(os_error_text(EEXIST));
    if (::rename(from.c_str(), to.c_str()) != 0) return last_os_error();
    return {};
}

// Moves the finished sibling onto the claimed name. The name never goes
// absent on the way (a concurrent claim cannot take it), and whatever
// replaced the placeholder meanwhile is put back untouched.
Status move_over_placeholder(const fs::path& temp, const fs::path& reserved, std::optional<FileIdentity> claimed) {
    if (::renameat2(AT_FDCWD, temp.c_str(), AT_FDCWD, reserved.c_str(), RENAME_EXCHANGE) == 0) {
        if (is_placeholder(temp, claimed)) {
            ::unlink(temp.c_str());
            return {};
        }
        (void)::renameat2(AT_FDCWD, temp.c_str(), AT_FDCWD, reserved.c_str(), RENAME_EXCHANGE);
        return error(os_error_text(EEXIST));
    }
    const int err = errno;
    struct stat st {};
    if (::lstat(temp.c_str(), &st) != 0) return last_os_error();  // the writer left nothing
    if (err == ENOENT) return move_without_replacing(temp, reserved);  // the placeholder is gone
    if (!lacks_rename_flag(err)) return error(os_error_text(err));
    if (::lstat(reserved.c_str(), &st) == 0) {
        if (!is_placeholder(reserved, claimed)) return error(os_error_text(EEXIST));
        ::unlink(reserved.c_str());
    }
    return move_without_replacing(temp, reserved);
}

Status flush_file(const fs::path& path) {
    int fd;
    do fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    while (fd < 0 && errno == EINTR);
    if (fd < 0) return last_os_error();
    Status flushed;
    if (::fsync(fd) != 0) flushed = last_os_error();
    ::close(fd);
    return flushed;
}

Status write_atomically(const fs::path& target, const std::function<Status(int fd)>& fill) {
    const fs::path temp = partial_temp_path(target);
    TemporarySibling sibling(temp);
    CV_TRY(sibling.create_and_fill(fill));
    if (::rename(temp.c_str(), target.c_str()) != 0) return last_os_error();
    sibling.kept();
    // A claimed placeholder filled this way is finished.
    release_reserved_output(target);
    return {};
}

Result<fs::path> write_output(const fs::path& folder, std::string_view stem, std::string_view ext,
                              const std::uint8_t* data, std::size_t size) {
    auto reserved = CV_TRY(reserve_free_output_path(folder, stem, ext));
    const fs::path temp = partial_temp_path(reserved);
    Status published = [&]() -> Status {
        TemporarySibling sibling(temp);
        CV_TRY(sibling.create_and_fill([&](int fd) { return write_whole_buffer(fd, data, size); }));
        CV_TRY(move_over_placeholder(temp, reserved, pending_files().claimed_identity(reserved)));
        sibling.kept();
        return {};
    }();
    if (!published) {
        discard_reserved_output(reserved);
        return std::move(published).take_error();
    }
    release_reserved_output(reserved);
    return reserved;
}

const std::uint8_t* byte_data(std::string_view bytes) { return reinterpret_cast<const std::uint8_t*>(bytes.data()); }

}  // namespace

fs::path numbered_file_path(const fs::path& folder, std::string_view stem, std::string_view ext, std::uint32_t n) {
    std::string name(stem);
    if (n >= 2) name += " (" + std::to_string(n) + ")";
    if (!ext.empty()) {
        name += '.';
        name += ext;
    }
    return folder / name;
}

namespace {

thread_local std::function<void()> t_claim_hook;

void before_claim() {
    if (t_claim_hook) t_claim_hook();
}

}  // namespace

void set_output_claim_hook(std::function<void()> hook) { t_claim_hook = std::move(hook); }

Result<fs::path> reserve_free_output_path(const fs::path& folder, std::string_view stem, std::string_view ext) {
    CV_TRY(check_output_name(stem, ext));
    before_claim();
    for (std::uint32_t n = 1; n <= k_last_output_number; ++n) {
        fs::path candidate = numbered_file_path(folder, stem, ext, n);
        int fd;
        do fd = ::open(candidate.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
        while (fd < 0 && errno == EINTR);
        if (fd < 0) {
            if (errno == EEXIST) continue;
            return last_os_error();
        }
        struct stat st {};
        const bool known = ::fstat(fd, &st) == 0;
        ::close(fd);
        if (!known) {
            Error failure = last_os_error();
            ::unlink(candidate.c_str());
            return failure;
        }
        pending_files().add(candidate, {PendingKind::Placeholder, identity_of(st)});
        return candidate;
    }
    return error("no free file name for " + std::string(stem) + "." + std::string(ext));
}

fs::path partial_temp_path(const fs::path& target) {
    std::string name = target.filename().native();
    if (name.empty() || name == "." || name == "..") name = "out";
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

Result<fs::path> write_output_file(const fs::path& folder, std::string_view stem, std::string_view ext,
                                   std::span<const std::uint8_t> bytes) {
    return write_output(folder, stem, ext, bytes.data(), bytes.size());
}

Result<fs::path> write_output_file(const fs::path& folder, std::string_view stem, std::string_view ext,
                                   std::string_view bytes) {
    return write_output(folder, stem, ext, byte_data(bytes), bytes.size());
}

Result<fs::path> private_partial_path(const fs::path& reserved) {
    auto existing = pending_files().private_folder(reserved);
    if (!existing) return error("not a claimed output: " + reserved.string());
    const std::string name = reserved.filename().native();
    if (*existing) return (*existing)->path / name;

    auto folder = CV_TRY(make_private_folder(reserved));
    if (!pending_files().set_private_folder(reserved, folder)) {
        ::rmdir(folder.path.c_str());
        // Another thread gave the claim its folder first.
        if (auto raced = pending_files().private_folder(reserved); raced && *raced) return (*raced)->path / name;
        return error("not a claimed output: " + reserved.string());
    }
    return folder.path / name;
}

Status publish_partial_output(const fs::path& reserved) {
    auto folder = pending_files().private_folder(reserved);
    const fs::path temp = folder && *folder ? (*folder)->path / reserved.filename() : partial_temp_path(reserved);
    Status published = flush_file(temp);
    if (published) {
        published = move_over_placeholder(temp, reserved, pending_files().claimed_identity(reserved));
    }
    if (!published) {
        discard_reserved_output(reserved);
        return published;
    }
    if (auto used = pending_files().take_private_folder(reserved)) remove_private_folder(*used);
    release_reserved_output(reserved);
    return {};
}

Status move_into_reserved_output(const fs::path& from, const fs::path& reserved) {
    Status moved = move_over_placeholder(from, reserved, pending_files().claimed_identity(reserved));
    if (!moved) {
        discard_reserved_output(reserved);
        return moved;
    }
    release_reserved_output(reserved);
    return {};
}

Result<fs::path> rename_to_free_name(const fs::path& from, std::string_view stem) {
    CV_TRY(check_output_name(stem, ""));
    before_claim();
    const fs::path folder = output_folder_of(from);
    for (std::uint32_t n = 1; n <= k_last_output_number; ++n) {
        fs::path candidate = numbered_file_path(folder, stem, "", n);
        if (candidate == from) return candidate;
        Status moved = move_without_replacing(from, candidate);
        if (moved) return candidate;
        if (moved.error() != os_error_text(EEXIST)) return std::move(moved).take_error();
    }
    return error("no free file name for " + std::string(stem));
}

void discard_reserved_output(const fs::path& reserved) {
    ::unlink(partial_temp_path(reserved).c_str());
    // Without a claim of this process there is no telling whose file it is.
    if (auto claim = pending_files().take(reserved, PendingKind::Placeholder)) {
        if (claim->folder) remove_private_folder(*claim->folder);
        remove_placeholder_if_claimed(reserved, claim->identity);
    }
}

void release_reserved_output(const fs::path& reserved) {
    if (auto claim = pending_files().take(reserved, PendingKind::Placeholder); claim && claim->folder)
        remove_private_folder(*claim->folder);
}

Result<fs::path> private_partial_folder(const fs::path& reserved) {
    struct stat st {};
    if (::lstat(reserved.c_str(), &st) != 0) return last_os_error();
    if (!S_ISDIR(st.st_mode)) return error(os_error_text(ENOTDIR));
    const FileIdentity identity = identity_of(st);
    auto folder = make_private_folder(reserved);
    if (!folder) {
        remove_if_same_file(reserved, identity, RemoveKind::Folder);
        return std::move(folder).take_error();
    }
    pending_files().add(reserved, {PendingKind::Folder, identity, *folder});
    return folder->path;
}

Status publish_partial_folder(const fs::path& reserved) {
    auto claim = pending_files().find(reserved, PendingKind::Folder);
    if (!claim || !claim->folder) return error("not a claimed output folder: " + reserved.string());
    // A rename onto a folder replaces it only while it is empty: whatever
    // filled the reserved name meanwhile is never replaced.
    struct stat st {};
    Status published;
    if (::lstat(reserved.c_str(), &st) != 0)
        published = last_os_error();
    else if (identity_of(st) != claim->identity)
        published = error(os_error_text(EEXIST));
    else if (::rename(claim->folder->path.c_str(), reserved.c_str()) != 0)
        published = last_os_error();
    // Forgotten only now: a run killed before the rename leaves both journaled.
    if (published)
        (void)pending_files().take(reserved, PendingKind::Folder);
    else
        discard_partial_folder(reserved);
    return published;
}

void discard_partial_folder(const fs::path& reserved) {
    if (auto claim = pending_files().take(reserved, PendingKind::Folder)) {
        if (claim->folder) remove_private_folder(*claim->folder);
        remove_if_same_file(reserved, claim->identity, RemoveKind::Folder);
    }
}

Result<std::vector<std::string>> folder_entry_names(int dir_fd) {
    const int listing = ::dup(dir_fd);
    if (listing < 0) return last_os_error();
    DIR* dir = ::fdopendir(listing);
    if (!dir) {
        Error failure = last_os_error();
        ::close(listing);
        return failure;
    }
    // The duplicate shares the position: start from the top whatever was read before.
    ::rewinddir(dir);
    std::vector<std::string> names;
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

Status remove_tree(const fs::path& path) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
        UniqueFd dir = open_folder_at(AT_FDCWD, path.c_str());
        if (!dir) return last_os_error();
        CV_TRY(remove_folder_entries(dir.get()));
        dir.reset();
        if (::rmdir(path.c_str()) != 0) return last_os_error();
        return {};
    }
    if (::unlink(path.c_str()) != 0) return last_os_error();
    return {};
}

std::string file_name_or_default(const fs::path& path) {
    std::string text = path.native();
    while (text.size() > 1 && text.back() == '/') text.pop_back();
    std::string name = fs::path(text).filename().native();
    if (name.empty() || name == "." || name == ".." || !is_valid_utf8(name)) return "file";
    return name;
}

fs::path output_folder_of(const fs::path& source) {
    return source.has_parent_path() ? source.parent_path() : fs::path(".");
}

void remove_unfinished_outputs() {
    for (const auto& [native, file] : pending_files().take_all()) {
        const fs::path path(native);
        if (file.kind == PendingKind::Placeholder) {
            ::unlink(partial_temp_path(path).c_str());
            if (file.folder) remove_private_folder(*file.folder);
            remove_placeholder_if_claimed(path, file.identity);
        } else if (file.kind == PendingKind::Folder) {
            if (file.folder) remove_private_folder(*file.folder);
            remove_if_same_file(path, file.identity, RemoveKind::Folder);  // only while still empty
        } else {
            remove_if_same_file(path, file.identity);
        }
    }
}

void start_output_journal(const fs::path& journal) {
    for (const JournalEntry& entry : read_output_journal(journal)) {
        const FileIdentity identity{entry.dev, entry.ino};
        switch (entry.kind) {
            case k_journal_placeholder:
                remove_placeholder_if_claimed(entry.path, identity);
                break;
            case k_journal_sibling:
                remove_if_same_file(entry.path, identity);
                break;
            case k_journal_folder:
                remove_private_folder({entry.path, identity});
                break;
            case k_journal_reserved_folder:
                remove_if_same_file(entry.path, identity, RemoveKind::Folder);
                break;
            default:
                break;
        }
    }
    pending_files().set_journal(journal);
}

}  // namespace corvalind
