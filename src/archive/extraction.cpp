// Extraction writes every file of the new folder through its own temporary
// name (".{n}:partial": a cleaned entry name never holds ":", so it cannot
// meet another entry), relative to folder descriptors opened without
// following links, flushes it and only then renames it into place without
// replacing anything. Writeback starts as each file is written; one flush of
// the file system then covers them all before the first one is published:
// a flush per file costs a journal commit each, 25 times bsdtar's time for
// 10,000 small files.

#include "archive/extraction.hpp"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <memory>
#include <unordered_map>
#include <unordered_set>

#include "archive/archive_read.hpp"
#include "archive/archive_texts.hpp"
#include "base/output_files.hpp"
#include "base/file_names.hpp"
#include "base/unique_fd.hpp"

namespace corvalind {
namespace {

constexpr std::size_t k_early_writeback_size = 1u << 20;
constexpr std::size_t k_open_folder_cap = 256;

// Every part a plain name: nothing that climbs, roots or cuts the path.
bool stays_inside(std::string_view path) {
    if (path.find('\0') != std::string_view::npos) return false;
    for (std::string_view part : path_parts(path, "/"))
        if (part.empty() || part == "." || part == "..") return false;
    return true;
}

class FolderWriter {
public:
    explicit FolderWriter(const std::filesystem::path& folder)
        : m_root(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC)),
          m_root_error(m_root.get() < 0 ? errno : 0) {}

    Status write(std::string_view path, std::span<const std::uint8_t> data) {
        const auto slash = path.rfind('/');
        std::string dir(slash == std::string_view::npos ? std::string_view() : path.substr(0, slash));
        std::string name(slash == std::string_view::npos ? path : path.substr(slash + 1));
        auto folder = CV_TRY(folder_for(dir));

        std::string temp = "." + std::to_string(m_pending.size()) + ":partial";
        UniqueFd file(::openat(folder, temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666));
        if (file.get() < 0) return error(os_error_text(errno));
        m_pending.push_back(Pending{std::move(dir), std::move(temp), std::move(name)});
        std::size_t done = 0;
        while (done < data.size()) {
            const ssize_t n = ::write(file.get(), data.data() + done, std::min<std::size_t>(data.size() - done, 1u << 30));
            if (n < 0) {
                if (errno == EINTR) continue;
                return error(os_error_text(errno));
            }
            done += std::size_t(n);
        }
        // Large files start their writeback now; small ones wait for the
        // one flush, which writes them out together.
        if (data.size() >= k_early_writeback_size) ::sync_file_range(file.get(), 0, 0, SYNC_FILE_RANGE_WRITE);
        if (::close(file.release()) != 0) return error(os_error_text(errno));
        return {};
    }

    // Flushes every written file, then moves each onto its name.
    Status publish() {
        if (m_root.get() < 0) return error(os_error_text(m_root_error));
        if (::syncfs(m_root.get()) != 0) return error(os_error_text(errno));
        for (const Pending& p : m_pending) {
            auto folder = CV_TRY(folder_for(p.dir));
            if (!move_into_place(folder, p.temp, p.name)) return error(os_error_text(errno));
        }
        return {};
    }

private:
    struct Pending {
        std::string dir;
        std::string temp;
        std::string name;
    };

    static bool move_into_place(int dir, const std::string& temp, const std::string& name) {
        if (::renameat2(dir, temp.c_str(), dir, name.c_str(), RENAME_NOREPLACE) == 0) return true;
        if (errno != EINVAL && errno != ENOSYS) return false;
        // File systems without no-replace renames: link, then drop the temporary.
        if (::linkat(dir, temp.c_str(), dir, name.c_str(), 0) != 0) return false;
        ::unlinkat(dir, temp.c_str(), 0);
        return true;
    }

    // The descriptor of folder/dir, creating what is missing; a file or a link
    // in the way fails. Descriptors of recent folders stay open.
    Result<int> folder_for(const std::string& dir) {
        if (m_root.get() < 0) return error(os_error_text(m_root_error));
        if (dir.empty()) return m_root.get();
        if (auto found = m_open.find(dir); found != m_open.end()) return found->second->get();
        if (m_open.size() >= k_open_folder_cap) m_open.clear();
        int parent = m_root.get();
        std::size_t end = 0;
        for (std::string_view view : path_parts(dir, "/")) {
            end += view.size();
            const std::string prefix = dir.substr(0, end++);
            if (auto found = m_open.find(prefix); found != m_open.end()) {
                parent = found->second->get();
                continue;
            }
            const std::string part(view);
            if (::mkdirat(parent, part.c_str(), 0777) != 0 && errno != EEXIST) return error(os_error_text(errno));
            const int opened = ::openat(parent, part.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
            auto fd = std::make_unique<UniqueFd>(opened);
            if (fd->get() < 0) return error(os_error_text(errno));
            parent = fd->get();
            m_open.emplace(prefix, std::move(fd));
        }
        return parent;
    }

    UniqueFd m_root;
    int m_root_error;
    std::unordered_map<std::string, std::unique_ptr<UniqueFd>> m_open;
    std::vector<Pending> m_pending;
};

}  // namespace

Result<std::filesystem::path> extract_archive_into_folder(const std::filesystem::path& archive) {
    const std::string name = file_name_or_default(archive);
    const ArchiveKind kind = archive_kind_of_name(archive);
    if (kind == ArchiveKind::None) return error(archive_texts::not_an_archive(name));

    std::uint64_t budget = k_archive_read_budget;
    auto contents = CV_TRY(read_archive_entries(archive, kind, name, budget));

    // The first entry of a path wins.
    std::vector<const ArchiveEntry*> kept;
    std::unordered_set<std::string_view> seen;
    for (const ArchiveEntry& entry : contents.entries)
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
        if (status) status = writer.publish();
    }
    if (!status) {
        std::error_code ignored;
        std::filesystem::remove_all(*folder, ignored);
        return std::move(status).take_error();
    }
    return folder;
}

}  // namespace corvalind
