// Extraction streams every member straight into its file: a header, then
// the member's bytes through one reused buffer (or copied inside the kernel
// when the archive holds them as they are), so memory stays flat whatever
// the archive's size. Every file of the new folder is written through its
// own temporary name (".{n}:partial": a cleaned entry name never holds ":", so it cannot
// meet another entry), relative to folder descriptors opened without
// following links, flushes it and only then renames it into place without
// replacing anything. Writeback starts as each file is written; one flush of
// the file system then covers them all before the first one is published:
// a flush per file costs a journal commit each, 25 times bsdtar's time for
// 10,000 small files.

#include "archive/extraction.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>
#include <cstdio>
#include <memory>
#include <optional>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include "archive/archive_members.hpp"
#include "archive/archive_read.hpp"
#include "archive/archive_texts.hpp"
#include "base/early_writeback.hpp"
#include "base/file_names.hpp"
#include "base/output_files.hpp"
#include "base/unique_fd.hpp"

namespace corvalind {
namespace {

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

    // A new temporary file that will take `path` at publishing.
    Result<UniqueFd> create(std::string_view path) {
        const auto slash = path.rfind('/');
        std::string dir(slash == std::string_view::npos ? std::string_view() : path.substr(0, slash));
        std::string name(slash == std::string_view::npos ? path : path.substr(slash + 1));
        auto folder = CV_TRY(folder_for(dir));

        std::string temp = "." + std::to_string(m_pending.size()) + ":partial";
        UniqueFd file(::openat(folder, temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666));
        if (file.get() < 0) return error(os_error_text(errno));
        m_pending.push_back(Pending{std::move(dir), std::move(temp), std::move(name)});
        return file;
    }

    Status close(UniqueFd file, std::uint64_t size) {
        start_early_writeback(file.get(), size);
        if (::close(file.release()) != 0) return error(os_error_text(errno));
        return {};
    }

    // Flushes every written file, then moves each onto its name. The folder
    // is new, so a name already taken there is a folder that another
    // member's path made: the archive holds that name as both.
    Status publish(std::string_view archive_name) {
        if (m_root.get() < 0) return error(os_error_text(m_root_error));
        if (::syncfs(m_root.get()) != 0) return error(os_error_text(errno));
        for (const Pending& p : m_pending) {
            auto folder = CV_TRY(folder_for(p.dir));
            if (move_into_place(folder, p.temp, p.name)) continue;
            if (errno != EEXIST) return error(os_error_text(errno));
            return error(archive_texts::file_and_folder(archive_name, p.dir.empty() ? p.name : p.dir + "/" + p.name));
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

// The extraction folder, made hidden when the first file is about to be
// written and given its final name once every file is in place.
class Extraction {
public:
    explicit Extraction(const std::filesystem::path& archive) : m_archive(archive) {}
    ~Extraction() { discard(); }

    Status write_member(const ArchiveMember& member, MemberBytes& bytes) {
        auto file = CV_TRY(open_file(member.path));
        if (!file) return {};  // the walk reads past its bytes
        CV_TRY(bytes.copy_to(file->get()));
        return m_writer->close(std::move(*file), member.size);
    }

    // The one file of a GZ without a tar: its whole decompressed content.
    Status write_single_file(std::string_view display_name) {
        auto file = CV_TRY(open_file(archive_folder_name(m_archive)));
        if (!file) return {};
        std::uint64_t budget = k_archive_read_budget, size = 0;
        CV_TRY(stream_gunzip_file(m_archive, display_name, budget, [&](std::span<const std::uint8_t> piece) {
            size += piece.size();
            return write_all_bytes(file->get(), piece);
        }));
        return m_writer->close(std::move(*file), size);
    }

    bool empty() const { return !m_writer; }
    // Every file into place inside the hidden folder, then the folder
    // under its final name.
    Result<std::filesystem::path> publish() {
        CV_TRY(m_writer->publish(file_name_or_default(m_archive)));
        m_writer.reset();
        auto folder = CV_TRY(m_folder->publish());
        m_folder.reset();
        return folder;
    }

private:
    // The temporary file for `path`, or nothing when it is skipped: the first
    // entry of a path wins.
    Result<std::optional<UniqueFd>> open_file(const std::string& path) {
        if (!stays_inside(path) || !m_seen.insert(path).second) return std::optional<UniqueFd>();
        if (!m_writer) {
            auto folder = CV_TRY(FolderOutput::create(output_folder_of(m_archive), archive_folder_name(m_archive)));
            m_folder.emplace(std::move(folder));
            m_writer.emplace(m_folder->path());
        }
        auto file = CV_TRY(m_writer->create(path));
        return std::optional<UniqueFd>(std::move(file));
    }

    // Removes the folder with everything already written inside it.
    void discard() {
        m_writer.reset();
        m_seen.clear();
        m_folder.reset();
    }

    std::filesystem::path m_archive;
    std::optional<FolderOutput> m_folder;  // the hidden folder being filled
    std::optional<FolderWriter> m_writer;
    std::unordered_set<std::string> m_seen;
};

}  // namespace

Result<std::filesystem::path> extract_archive_into_folder(const std::filesystem::path& archive) {
    const std::string name = file_name_or_default(archive);
    const ArchiveKind kind = archive_kind_of_name(archive);
    if (kind == ArchiveKind::None) return error(archive_texts::not_an_archive(name));

    Extraction extraction(archive);
    std::uint64_t budget = k_archive_read_budget;
    if (kind == ArchiveKind::Gz && !CV_TRY(gz_holds_tar_files(archive, name, budget))) {
        CV_TRY(extraction.write_single_file(name));
    } else {
        CV_TRY(walk_archive_members(archive, kind, name, budget, [&](const ArchiveMember& member, MemberBytes& bytes) {
            return extraction.write_member(member, bytes);
        }));
    }
    if (extraction.empty()) return error(archive_texts::empty_archive(name));
    return extraction.publish();
}

}  // namespace corvalind
