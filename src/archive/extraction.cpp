// Extraction writes every file of the new folder through its own temporary
// name (".{n}:partial": a cleaned entry name never holds ":", so it cannot
// meet another entry), relative to folder descriptors opened without
// following links, flushes it and only then renames it into place without
// replacing anything. Files are flushed in batches: writeback starts as each
// file is written, so the flushes mostly wait on work already under way.

#include "archive/extraction.hpp"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <memory>
#include <unistd.h>
#include <unordered_set>

#include "archive/archive_read.hpp"
#include "archive/archive_texts.hpp"
#include "lib/base/output_files.hpp"
#include "text_formats/document_names.hpp"

namespace corvalind {
namespace {

constexpr std::size_t kFlushBatch = 256;

class Fd {
public:
    explicit Fd(int fd) : m_fd(fd) {}
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    ~Fd() {
        if (m_fd >= 0) ::close(m_fd);
    }
    int get() const { return m_fd; }
    int release() { return std::exchange(m_fd, -1); }

private:
    int m_fd;
};

using SharedDir = std::shared_ptr<Fd>;

// Every part a plain name: nothing that climbs, roots or cuts the path.
bool stays_inside(std::string_view path) {
    if (path.empty() || path.find('\0') != std::string_view::npos) return false;
    std::size_t start = 0;
    while (start <= path.size()) {
        std::size_t end = path.find('/', start);
        if (end == std::string_view::npos) end = path.size();
        const std::string_view part = path.substr(start, end - start);
        if (part.empty() || part == "." || part == "..") return false;
        start = end + 1;
    }
    return true;
}

class FolderWriter {
public:
    explicit FolderWriter(const std::filesystem::path& folder)
        : m_root(std::make_shared<Fd>(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC))),
          m_root_error(m_root->get() < 0 ? errno : 0) {}

    ~FolderWriter() {
        for (Pending& p : m_pending) ::close(p.fd);
    }

    Status write(std::string_view path, std::span<const std::uint8_t> data) {
        if (m_root->get() < 0) return error(os_error_text(m_root_error));
        const auto slash = path.rfind('/');
        const std::string_view dir = slash == std::string_view::npos ? std::string_view() : path.substr(0, slash);
        const std::string name(slash == std::string_view::npos ? path : path.substr(slash + 1));
        auto folder = folder_for(dir);
        if (!folder) return std::move(folder).take_error();

        std::string temp = "." + std::to_string(m_next_temp++) + ":partial";
        Fd file(::openat((*folder)->get(), temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666));
        if (file.get() < 0) return error(os_error_text(errno));
        std::size_t done = 0;
        while (done < data.size()) {
            const ssize_t n = ::write(file.get(), data.data() + done, std::min<std::size_t>(data.size() - done, 1u << 30));
            if (n < 0) {
                if (errno == EINTR) continue;
                const int err = errno;
                ::unlinkat((*folder)->get(), temp.c_str(), 0);
                return error(os_error_text(err));
            }
            done += std::size_t(n);
        }
        ::sync_file_range(file.get(), 0, 0, SYNC_FILE_RANGE_WRITE);
        m_pending.push_back(Pending{*folder, file.release(), std::move(temp), name});
        if (m_pending.size() >= kFlushBatch) return publish_pending();
        return {};
    }

    // Flushes every written file, then moves each onto its name.
    Status publish_pending() {
        Status result;
        for (Pending& p : m_pending) {
            if (result && ::fsync(p.fd) != 0) result = error(os_error_text(errno));
            ::close(p.fd);
            p.fd = -1;
        }
        for (Pending& p : m_pending) {
            if (result && !move_into_place(p)) result = error(os_error_text(errno));
        }
        m_pending.clear();
        return result;
    }

private:
    struct Pending {
        SharedDir dir;
        int fd;
        std::string temp;
        std::string name;
    };

    static bool move_into_place(const Pending& p) {
        if (::renameat2(p.dir->get(), p.temp.c_str(), p.dir->get(), p.name.c_str(), RENAME_NOREPLACE) == 0) return true;
        if (errno != EINVAL && errno != ENOSYS) return false;
        // File systems without no-replace renames: link, then drop the temporary.
        if (::linkat(p.dir->get(), p.temp.c_str(), p.dir->get(), p.name.c_str(), 0) != 0) return false;
        ::unlinkat(p.dir->get(), p.temp.c_str(), 0);
        return true;
    }

    // The descriptor of folder/dir, creating what is missing; a file or a
    // link in the way fails.
    Result<SharedDir> folder_for(std::string_view dir) {
        if (dir.empty()) return m_root;
        if (m_cached_dir && dir == m_cached_path) return m_cached_dir;
        SharedDir current = m_root;
        std::size_t start = 0;
        while (start <= dir.size()) {
            std::size_t end = dir.find('/', start);
            if (end == std::string_view::npos) end = dir.size();
            const std::string part(dir.substr(start, end - start));
            start = end + 1;
            if (::mkdirat(current->get(), part.c_str(), 0777) != 0 && errno != EEXIST)
                return error(os_error_text(errno));
            const int fd = ::openat(current->get(), part.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
            if (fd < 0) return error(os_error_text(errno));
            current = std::make_shared<Fd>(fd);
        }
        m_cached_path = std::string(dir);
        m_cached_dir = current;
        return current;
    }

    SharedDir m_root;
    int m_root_error;
    SharedDir m_cached_dir;
    std::string m_cached_path;
    std::vector<Pending> m_pending;
    std::uint64_t m_next_temp = 0;
};

}  // namespace

Result<std::filesystem::path> extract_archive_into_folder(const std::filesystem::path& archive) {
    const std::string name = file_name_or_default(archive);
    const ArchiveKind kind = archive_kind_of_name(archive);
    if (kind == ArchiveKind::None) return error(archive_texts::not_an_archive(name));

    std::uint64_t budget = kArchiveReadBudget;
    auto contents = read_archive_entries(archive, kind, name, budget);
    if (!contents) return std::move(contents).take_error();

    // The first entry of a path wins.
    std::vector<const ArchiveEntry*> kept;
    std::unordered_set<std::string_view> seen;
    for (const ArchiveEntry& entry : contents->entries)
        if (stays_inside(entry.path) && seen.insert(entry.path).second) kept.push_back(&entry);
    if (kept.empty()) return error(archive_texts::empty_archive(name));

    std::filesystem::path parent = archive.parent_path();
    if (parent.empty()) parent = ".";
    auto folder = create_free_folder_next_to(parent, archive_folder_name(archive));
    if (!folder) return folder;

    Status status;
    {
        FolderWriter writer(*folder);
        for (const ArchiveEntry* entry : kept) {
            status = writer.write(entry->path, entry->data);
            if (!status) break;
        }
        if (status) status = writer.publish_pending();
    }
    if (!status) {
        std::error_code ignored;
        std::filesystem::remove_all(*folder, ignored);
        return std::move(status).take_error();
    }
    return folder;
}

}  // namespace corvalind
