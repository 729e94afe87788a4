/*
 * Keeps the registry of unfinished outputs and removes them when they are abandoned. PendingFiles
 * maps each path to its kind and identity under one mutex, and its changes rewrite the journal
 * before the lock is released. remove_unfinished_outputs cleans up from that memory, while
 * start_output_journal cleans up from the journal of a previous run and then starts this run's.
 * Both compare device and inode before removing a registered path, so a different file that has
 * since taken the name is left alone.
 */
#include "base/pending_outputs.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <random>
#include <string_view>

#include "base/atomic_writes.hpp"
#include "base/file_names.hpp"
#include "base/folder_removal.hpp"
#include "base/output_journal.hpp"

namespace corvalind {

namespace fs = std::filesystem;

namespace {

char journal_kind(PendingKind kind) {
    switch (kind) {
        case PendingKind::Placeholder:
            return k_journal_placeholder;
        case PendingKind::Sibling:
            return k_journal_sibling;
        case PendingKind::HiddenFolder:
            return k_journal_folder;
    }
    return k_journal_sibling;
}

}  // namespace

// The key is the path's exact spelling, so later calls must pass the same one: "out/a" and
// "./out/a" are two entries. Writing the journal under the lock keeps an older snapshot from
// replacing a newer one.
void PendingFiles::add(const fs::path& path, PendingFile file) {
    std::lock_guard guard(m_mutex);
    m_files.insert_or_assign(path.native(), file);
    write_journal_locked();
}

// Lookup and removal share one lock, so of two threads ending the same claim only one receives it.
// An entry of another kind stays registered.
std::optional<PendingFile> PendingFiles::take(const fs::path& path, PendingKind kind) {
    std::lock_guard guard(m_mutex);
    auto it = m_files.find(path.native());
    if (it == m_files.end() || it->second.kind != kind) return std::nullopt;
    PendingFile file = it->second;
    m_files.erase(it);
    write_journal_locked();
    return file;
}

std::optional<PendingFile> PendingFiles::find(const fs::path& path, PendingKind kind) {
    std::lock_guard guard(m_mutex);
    auto it = m_files.find(path.native());
    if (it == m_files.end() || it->second.kind != kind) return std::nullopt;
    return it->second;
}

std::optional<FileIdentity> PendingFiles::claimed_identity(const fs::path& path) {
    std::lock_guard guard(m_mutex);
    auto it = m_files.find(path.native());
    if (it == m_files.end() || it->second.kind != PendingKind::Placeholder) return std::nullopt;
    return it->second.identity;
}

// The outer optional is empty when `reserved` is not claimed; the inner one is empty when the
// claim has no folder yet.
std::optional<std::optional<PrivateFolder>> PendingFiles::private_folder(const fs::path& reserved) {
    std::lock_guard guard(m_mutex);
    auto it = m_files.find(reserved.native());
    if (it == m_files.end() || it->second.kind != PendingKind::Placeholder) return std::nullopt;
    return it->second.folder;
}

// Answers false when the claim is gone or already has a folder; the caller then still owns the
// folder it made and must remove it.
bool PendingFiles::set_private_folder(const fs::path& reserved, PrivateFolder folder) {
    std::lock_guard guard(m_mutex);
    auto it = m_files.find(reserved.native());
    if (it == m_files.end() || it->second.kind != PendingKind::Placeholder || it->second.folder) return false;
    it->second.folder = std::move(folder);
    write_journal_locked();
    return true;
}

std::optional<PrivateFolder> PendingFiles::take_private_folder(const fs::path& reserved) {
    std::lock_guard guard(m_mutex);
    auto it = m_files.find(reserved.native());
    if (it == m_files.end() || it->second.kind != PendingKind::Placeholder) return std::nullopt;
    std::optional<PrivateFolder> folder = std::exchange(it->second.folder, std::nullopt);
    if (folder) write_journal_locked();
    return folder;
}

std::vector<std::pair<std::string, PendingFile>> PendingFiles::take_all() {
    std::lock_guard guard(m_mutex);
    std::vector<std::pair<std::string, PendingFile>> all(m_files.begin(), m_files.end());
    m_files.clear();
    write_journal_locked();
    return all;
}

// Writes the current set at once, replacing what the file held, so an earlier run's entries must
// be read beforehand.
void PendingFiles::set_journal(fs::path journal) {
    std::lock_guard guard(m_mutex);
    m_journal = std::move(journal);
    write_journal_locked();
}

// The whole set each time.
void PendingFiles::write_journal_locked() {
    // Until set_journal names a file, the registry works in memory only.
    if (m_journal.empty()) return;
    std::string text;
    // A claim with a private folder yields two lines, 'P' for the placeholder and 'D' for the
    // folder, so each is checked by its own identity at the next start.
    for (const auto& [path, file] : m_files) {
        append_journal_line(text, journal_kind(file.kind), file.identity.dev, file.identity.ino, path);
        if (file.folder)
            append_journal_line(text, k_journal_folder, file.folder->identity.dev, file.folder->identity.ino,
                                file.folder->path);
    }
    write_output_journal(m_journal, text);
}

// Never deleted, so code that runs during exit can still use the registry.
PendingFiles& pending_files() {
    static auto* files = new PendingFiles;
    return *files;
}

// Both identity and size count: a placeholder that someone wrote one byte into keeps its inode but
// no longer passes. Without a claimed identity, any empty regular file passes. A link does not,
// because lstat looks at the link itself.
bool is_placeholder(const fs::path& path, std::optional<FileIdentity> claimed) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0) return false;
    if (!S_ISREG(st.st_mode) || st.st_size != 0) return false;
    return !claimed || identity_of(st) == *claimed;
}

void remove_if_same_file(const fs::path& path, FileIdentity identity, RemoveKind kind) {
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

Result<PrivateFolder> make_hidden_folder(const fs::path& beside, mode_t mode) {
    constexpr std::string_view k_letters = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    constexpr std::string_view tail = ".partial-";
    constexpr std::size_t k_random_letters = 6;
    std::string prefix = "." + beside.filename().native();
    // For "report.pdf" the name takes 11 + 9 + 6 = 26 bytes. When the sum is too long the prefix
    // is dropped, and the tail's own leading dot still hides the folder.
    if (prefix.size() + tail.size() + k_random_letters > k_file_name_max) prefix.clear();
    thread_local std::mt19937 random{std::random_device{}()};
    std::uniform_int_distribution<std::size_t> letter(0, k_letters.size() - 1);
    for (int attempt = 0; attempt < 100; ++attempt) {
        std::string name = prefix + std::string(tail);
        for (std::size_t i = 0; i < k_random_letters; ++i) name += k_letters[letter(random)];
        const fs::path path = beside.parent_path() / name;
        // mkdir fails on an existing name, so success means this call made the folder; a collision
        // draws new letters.
        if (::mkdir(path.c_str(), mode) != 0) {
            if (errno == EEXIST) continue;
            return error(os_error_text(errno));
        }
        struct stat st {};
        if (::lstat(path.c_str(), &st) != 0) {
            Error failure = error(os_error_text(errno));
            ::rmdir(path.c_str());
            return failure;
        }
        return PrivateFolder{path, identity_of(st)};
    }
    return error(os_error_text(EEXIST));
}

void remove_private_folder(const PrivateFolder& folder) {
    // The identity is checked on the open descriptor and the entries are removed through it, so
    // the folder emptied is the one checked even if the path is renamed meanwhile.
    UniqueFd fd = open_folder_no_follow(AT_FDCWD, folder.path.c_str());
    if (!fd) return;
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0 || identity_of(st) != folder.identity) return;
    (void)remove_folder_entries(fd.get());
    fd.reset();
    // The path is compared again, as it may have changed since the open. rmdir leaves the folder
    // standing if an entry could not be removed.
    remove_if_same_file(folder.path, folder.identity, RemoveKind::Folder);
}

void remove_unfinished_outputs() {
    for (const auto& [native, file] : pending_files().take_all()) {
        const fs::path path(native);
        if (file.kind == PendingKind::Placeholder) {
            ::unlink(partial_temp_path(path).c_str());
            // The folder goes before the placeholder, so the name stays claimed until the partial
            // content is gone.
            if (file.folder) remove_private_folder(*file.folder);
            remove_placeholder_if_claimed(path, file.identity);
        } else if (file.kind == PendingKind::HiddenFolder) {
            remove_private_folder({path, file.identity});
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
                // If a run was killed after moving its output into place but before releasing the
                // claim, the name now carries the output's inode, not the placeholder's. The
                // comparison fails and the finished output stays.
                remove_placeholder_if_claimed(entry.path, identity);
                break;
            case k_journal_sibling:
                remove_if_same_file(entry.path, identity);
                break;
            case k_journal_folder:
                remove_private_folder({entry.path, identity});
                break;
            case k_journal_reserved_folder:  // journaled by earlier versions: only while still empty
                remove_if_same_file(entry.path, identity, RemoveKind::Folder);
                break;
            default:
                break;
        }
    }
    // Comes last because it overwrites the journal the loop has just read.
    pending_files().set_journal(journal);
}

}  // namespace corvalind
