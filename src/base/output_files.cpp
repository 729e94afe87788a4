/*
 * Puts finished bytes, files and folders under free names. For a file, reserve_free_output_path
 * claims a name with an empty placeholder and records its device and inode in pending_files(); the
 * content is filled elsewhere, and move_over_placeholder swaps it in after comparing that
 * identity. A claim thus goes from reserve through fill to publish, and ends in
 * release_reserved_output on success or discard_reserved_output on failure. FolderOutput and
 * move_to_free_name use no placeholder and rename finished content straight to a free name.
 * Threads share the registry of claims, while the claim hook belongs to one thread.
 */
#include "base/output_files.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <functional>
#include <optional>
#include <utility>

#include "base/atomic_writes.hpp"
#include "base/descriptor_write.hpp"
#include "base/file_names.hpp"
#include "base/pending_outputs.hpp"

namespace corvalind {

namespace fs = std::filesystem;

namespace {

constexpr std::uint32_t k_last_output_number = 9999;

Error last_os_error() { return error(os_error_text(errno)); }

// EINVAL is how renameat2 answers when the file system does not support a flag, ENOSYS when the
// kernel lacks the call. Both call for a fallback instead of a failure.
bool lacks_rename_flag(int err) { return err == EINVAL || err == ENOSYS || err == EOPNOTSUPP; }

Status check_output_name(std::string_view stem, std::string_view ext) {
    auto unsafe = [](std::string_view part) {
        return part.find('/') != std::string_view::npos || part.find('\0') != std::string_view::npos;
    };
    if (unsafe(stem) || unsafe(ext) || stem == "." || stem == ".." || (stem.empty() && ext.empty()))
        return error("invalid file name " + std::string(stem) + "." + std::string(ext));
    return {};
}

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
    // lstat does not follow links, so a dangling link at `to` counts as taken too.
    if (::lstat(to.c_str(), &st) == 0) return error(os_error_text(EEXIST));
    if (::rename(from.c_str(), to.c_str()) != 0) return last_os_error();
    return {};
}

// Moves the finished sibling onto the claimed name. The name never goes
// absent on the way (a concurrent claim cannot take it), and whatever
// replaced the placeholder meanwhile is put back untouched.
Status move_over_placeholder(const fs::path& temp, const fs::path& reserved, std::optional<FileIdentity> claimed) {
    if (::renameat2(AT_FDCWD, temp.c_str(), AT_FDCWD, reserved.c_str(), RENAME_EXCHANGE) == 0) {
        // After the exchange, whatever stood at `reserved` lies at `temp`, so the placeholder test
        // looks there.
        if (is_placeholder(temp, claimed)) {
            ::unlink(temp.c_str());
            return {};
        }
        (void)::renameat2(AT_FDCWD, temp.c_str(), AT_FDCWD, reserved.c_str(), RENAME_EXCHANGE);
        return error(os_error_text(EEXIST));
    }
    // Saved because the next lstat may change errno. ENOENT from the exchange fits either missing
    // name, and that lstat tells which one it was.
    const int err = errno;
    struct stat st {};
    if (::lstat(temp.c_str(), &st) != 0) return last_os_error();  // the writer left nothing
    if (err == ENOENT) return move_without_replacing(temp, reserved);  // the placeholder is gone
    if (!lacks_rename_flag(err)) return error(os_error_text(err));
    // Without an exchange the placeholder has to go first, since the move below refuses an
    // existing name. If `reserved` is already absent there is nothing to remove.
    if (::lstat(reserved.c_str(), &st) == 0) {
        if (!is_placeholder(reserved, claimed)) return error(os_error_text(EEXIST));
        ::unlink(reserved.c_str());
    }
    return move_without_replacing(temp, reserved);
}

// Forces the data to disk. Publishing calls this before the rename, so that after a system crash
// the final name does not stand for data that was never written. O_NOFOLLOW turns a link at `path`
// into an error.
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

Result<fs::path> write_output(const fs::path& folder, std::string_view stem, std::string_view ext,
                              const std::uint8_t* data, std::size_t size) {
    auto reserved = CV_TRY(reserve_free_output_path(folder, stem, ext));
    const fs::path temp = partial_temp_path(reserved);
    // The lambda gives the sibling's guard its own scope, which ends before the claim is discarded
    // below, and early returns inside it arrive at that one cleanup branch. kept() comes only
    // after the move, when `temp` no longer holds the output.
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
    // 0 and 1 both give the plain name. Stem "report" with ext "pdf" becomes "report.pdf" for 1
    // and "report (2).pdf" for 2.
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

ScopedOutputClaimHook::ScopedOutputClaimHook(std::function<void()> hook)
    : m_outer(std::exchange(t_claim_hook, std::move(hook))) {}

// Must run on the constructing thread, whose variable it restores. Nested scopes must end in
// reverse order, or the hook of a scope that has already ended would be reinstated.
ScopedOutputClaimHook::~ScopedOutputClaimHook() { t_claim_hook = std::move(m_outer); }

Result<fs::path> reserve_free_output_path(const fs::path& folder, std::string_view stem, std::string_view ext) {
    CV_TRY(check_output_name(stem, ext));
    before_claim();
    for (std::uint32_t n = 1; n <= k_last_output_number; ++n) {
        fs::path candidate = numbered_file_path(folder, stem, ext, n);
        int fd;
        // Exclusive creation tests and claims the name in one step. With "a.txt" and "a (2).txt"
        // present, the first two numbers fail with EEXIST and n = 3 claims "a (3).txt".
        do fd = ::open(candidate.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
        while (fd < 0 && errno == EINTR);
        if (fd < 0) {
            if (errno == EEXIST) continue;
            return last_os_error();
        }
        struct stat st {};
        // Asking the open descriptor, not the path, gives the identity of the file just created
        // even if the name changes hands meanwhile.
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

    auto folder = CV_TRY(make_hidden_folder(reserved));
    // The folder is made without the registry's lock, so two threads can each make one for the
    // same claim. The first to register wins; the other removes its own, still empty, and answers
    // the winner's path.
    if (!pending_files().set_private_folder(reserved, folder)) {
        ::rmdir(folder.path.c_str());
        // Another thread gave the claim its folder first.
        if (auto raced = pending_files().private_folder(reserved); raced && *raced) return (*raced)->path / name;
        return error("not a claimed output: " + reserved.string());
    }
    return folder.path / name;
}

Result<fs::path> partial_path_for(const fs::path& reserved) {
    fs::path sibling = partial_temp_path(reserved);
    // The size is in bytes, so a name in multi-byte UTF-8 reaches the limit with fewer characters.
    // Inside the private folder the file keeps the reserved name without a suffix.
    if (sibling.filename().native().size() <= k_file_name_max) return sibling;
    return private_partial_path(reserved);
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

// Does not flush `from`. It must not be partial_temp_path(reserved), because discarding the claim
// after a failure unlinks that name.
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
    return move_to_free_name(from, output_folder_of(from), stem);
}

Result<fs::path> move_to_free_name(const fs::path& from, const fs::path& folder, std::string_view stem) {
    CV_TRY(check_output_name(stem, ""));
    before_claim();
    for (std::uint32_t n = 1; n <= k_last_output_number; ++n) {
        // The extension counts as part of the stem here: after "report.pdf" comes "report.pdf
        // (2)".
        fs::path candidate = numbered_file_path(folder, stem, "", n);
        // A file already at the candidate name stays put: with "x" taken, moving "x (2)" to stem
        // "x" in its own folder answers "x (2)".
        if (candidate == from) return candidate;
        Status moved = move_without_replacing(from, candidate);
        if (moved) return candidate;
        // A taken name is recognised by its error text, so move_without_replacing must report it
        // with exactly this wording.
        if (moved.error() != os_error_text(EEXIST)) return std::move(moved).take_error();
    }
    struct stat st {};
    const bool is_folder = ::lstat(from.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
    return error(std::string(is_folder ? "no free folder name for " : "no free file name for ") + std::string(stem));
}

// The sibling is unlinked with or without a claim. Taking the claim out of the registry means a
// second call finds no placeholder or folder to remove.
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

FolderOutput::FolderOutput(fs::path hidden, FileIdentity identity, std::string name)
    : m_hidden(std::move(hidden)), m_identity(identity), m_name(std::move(name)) {}

// A moved-from path has no guaranteed value, so m_hidden is emptied explicitly; otherwise the old
// object's destructor could remove the folder the new one owns.
FolderOutput::FolderOutput(FolderOutput&& other) noexcept
    : m_hidden(std::exchange(other.m_hidden, {})), m_identity(other.m_identity), m_name(std::move(other.m_name)) {}

FolderOutput::~FolderOutput() { discard(); }

Result<FolderOutput> FolderOutput::create(const fs::path& parent, std::string_view name) {
    CV_TRY(check_output_name(name, ""));
    auto hidden = CV_TRY(make_hidden_folder(parent / std::string(name), 0777));
    pending_files().add(hidden.path, {PendingKind::HiddenFolder, hidden.identity});
    return FolderOutput(std::move(hidden.path), hidden.identity, std::string(name));
}

Result<fs::path> FolderOutput::publish() {
    // If the run is killed right after this rename, the journal still names the hidden path, where
    // no folder stands any more, so the next start leaves the published one alone.
    auto published = rename_to_free_name(m_hidden, m_name);
    if (!published) {
        discard();
        return published;
    }
    // Forgotten only now: a run killed before the rename leaves it journaled.
    (void)pending_files().take(std::exchange(m_hidden, {}), PendingKind::HiddenFolder);
    return published;
}

void FolderOutput::discard() {
    // An empty path marks a folder that was published, discarded or moved from, so the destructor
    // then does nothing.
    if (m_hidden.empty()) return;
    remove_private_folder({m_hidden, m_identity});
    (void)pending_files().take(std::exchange(m_hidden, {}), PendingKind::HiddenFolder);
}

}  // namespace corvalind
