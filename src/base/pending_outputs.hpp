#pragma once
// What this process created for outputs and has not finished: claimed
// placeholders (with the private folder another writer fills), siblings
// being written and hidden folders being filled. Each is known by its
// device and inode, so that removing it never removes a file that took its
// name meanwhile, and each is kept in the outputs-in-progress journal so
// that the next start removes what a killed run left.

#include <sys/stat.h>
#include <sys/types.h>

#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "base/result.hpp"

namespace corvalind {

struct FileIdentity {
    dev_t dev = 0;
    ino_t ino = 0;
    friend bool operator==(const FileIdentity&, const FileIdentity&) = default;
};

inline FileIdentity identity_of(const struct stat& st) { return {st.st_dev, st.st_ino}; }

// A placeholder (whose sibling another writer may be filling, possibly
// inside a private folder), a sibling being written, or a hidden folder
// being filled before it takes its final name.
enum class PendingKind { Placeholder, Sibling, HiddenFolder };

// A hidden folder of this process (mode 0700) beside an output.
struct PrivateFolder {
    std::filesystem::path path;
    FileIdentity identity;
};

struct PendingFile {
    PendingKind kind;
    FileIdentity identity;
    std::optional<PrivateFolder> folder = std::nullopt;  // placeholders only
};

// The pending outputs by path. Every change rewrites the whole journal
// while one is started. Safe to use from any thread.
class PendingFiles {
public:
    void add(const std::filesystem::path& path, PendingFile file);
    // The entry of that kind, forgotten; none when there is no such entry.
    std::optional<PendingFile> take(const std::filesystem::path& path, PendingKind kind);
    std::optional<PendingFile> find(const std::filesystem::path& path, PendingKind kind);
    // The identity of the placeholder claimed at `path`.
    std::optional<FileIdentity> claimed_identity(const std::filesystem::path& path);
    // Outer nullopt: `reserved` is no placeholder of ours.
    std::optional<std::optional<PrivateFolder>> private_folder(const std::filesystem::path& reserved);
    // False when the claim is gone or already has a folder.
    bool set_private_folder(const std::filesystem::path& reserved, PrivateFolder folder);
    std::optional<PrivateFolder> take_private_folder(const std::filesystem::path& reserved);
    std::vector<std::pair<std::string, PendingFile>> take_all();
    // Empty: no journal.
    void set_journal(std::filesystem::path journal);

private:
    void write_journal_locked();

    std::mutex m_mutex;
    std::unordered_map<std::string, PendingFile> m_files;
    std::filesystem::path m_journal;
};

// The process's one set; never destroyed, since job threads may still
// finish while the process exits.
PendingFiles& pending_files();

// An empty regular file, and the very one this process claimed when known.
bool is_placeholder(const std::filesystem::path& path, std::optional<FileIdentity> claimed);

enum class RemoveKind { File, Folder };
// Removes the file (or the empty folder) at `path` while it is still the
// one with that identity.
void remove_if_same_file(const std::filesystem::path& path, FileIdentity identity, RemoveKind kind = RemoveKind::File);
// Removes the placeholder while it is still the empty file claimed.
void remove_placeholder_if_claimed(const std::filesystem::path& reserved, FileIdentity identity);

// A new hidden folder of our own beside `beside`, ".{name}.partial-XXXXXX"
// with six random letters, or ".partial-XXXXXX" where the name leaves no
// room, made with `mode` (0700 for a private one; the umask applies).
Result<PrivateFolder> make_hidden_folder(const std::filesystem::path& beside, mode_t mode = 0700);
// Empties and removes a private folder while it is still the one created.
// No link inside is followed.
void remove_private_folder(const PrivateFolder& folder);

// Removes the placeholders, siblings and folders of outputs still
// unfinished; called on an orderly exit.
void remove_unfinished_outputs();

// So that a killed program leaves nothing behind: removes what the journal
// of an earlier run names and is still ours and unfinished (same device and
// inode; a placeholder still empty), then journals every claim, sibling and
// private folder of this run at `journal` until it is finished. Call once,
// by the only instance, before any output is claimed; an empty path stops
// the journal.
void start_output_journal(const std::filesystem::path& journal);

}  // namespace corvalind
