// ZIP members through libzip. Names decode as UTF-8 when flagged, else as
// code page 437; folders, climbing names and unsafe names are skipped.

#include <memory>
#include <zip.h>

#include "archive/archive_read.hpp"
#include "archive/archive_texts.hpp"
#include "archive/zip_package.hpp"
#include "base/output_files.hpp"

namespace corvalind {
namespace {

struct ZipCloser {
    void operator()(zip_t* archive) const { zip_discard(archive); }
};
struct ZipFileCloser {
    void operator()(zip_file_t* file) const { zip_fclose(file); }
};

bool starts_with_drive_or_root(std::string_view name) {
    if (!name.empty() && (name[0] == '/' || name[0] == '\\')) return true;
    return name.size() >= 2 && name[1] == ':' &&
           ((name[0] >= 'a' && name[0] <= 'z') || (name[0] >= 'A' && name[0] <= 'Z'));
}

// Whether ".." parts take the name above its top ("a/../../x").
bool climbs_above_top(std::string_view name) {
    long depth = 0;
    for (std::string_view part : path_parts(name, "/\\")) {
        if (part.empty() || part == ".") continue;
        depth += part == ".." ? -1 : 1;
        if (depth < 0) return true;
    }
    return false;
}

// The member's cleaned path, or nothing for a member to skip.
std::optional<std::string> member_path(std::string_view name) {
    if (name.empty() || name.back() == '/' || name.back() == '\\') return std::nullopt;
    if (name.find('\0') != std::string_view::npos || starts_with_drive_or_root(name) || climbs_above_top(name))
        return std::nullopt;
    std::string slashed(name);
    for (char& c : slashed)
        if (c == '\\') c = '/';
    return sanitize_archive_entry_path(slashed);
}

}  // namespace

Result<std::vector<ArchiveEntry>> read_zip_entries(const std::filesystem::path& path, std::uint64_t& budget) {
    const std::string name = file_name_or_default(path);
    int os_error = 0;
    std::unique_ptr<zip_t, ZipCloser> archive(open_zip_read_only(path, os_error));
    if (!archive) {
        if (os_error != 0) return error(archive_texts::open_failed(name, os_error_text(os_error)));
        return error(archive_texts::damaged(name));
    }

    std::vector<ArchiveEntry> entries;
    const zip_int64_t count = zip_get_num_entries(archive.get(), 0);
    if (count < 0) return error(archive_texts::damaged(name));
    if (std::uint64_t(count) > k_archive_member_cap) return error(archive_texts::too_large(name));
    for (zip_int64_t i = 0; i < count; ++i) {
        const zip_uint64_t index = zip_uint64_t(i);
        // Opening refuses encrypted members and unknown methods.
        std::unique_ptr<zip_file_t, ZipFileCloser> file(zip_fopen_index(archive.get(), index, 0));
        zip_stat_t stat;
        zip_stat_init(&stat);
        const char* stored = zip_get_name(archive.get(), index, ZIP_FL_ENC_STRICT);
        if (!file || !stored || zip_stat_index(archive.get(), index, 0, &stat) != 0)
            return error(archive_texts::damaged(name));
        auto cleaned = member_path(stored);
        if (!cleaned) continue;
        if (budget < k_archive_entry_cost) return error(archive_texts::too_large(name));
        ArchiveEntry entry{std::move(*cleaned), {}};
        switch (read_zip_member_capped(file.get(), stat, budget - k_archive_entry_cost, entry.data)) {
            case ZipMemberOutcome::Damaged: return error(archive_texts::damaged(name));
            case ZipMemberOutcome::TooLarge: return error(archive_texts::too_large(name));
            case ZipMemberOutcome::Ok: break;
        }
        budget -= k_archive_entry_cost + entry.data.size();
        entries.push_back(std::move(entry));
    }
    return entries;
}

}  // namespace corvalind
