#include "lib/actions/file_transfer.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <string>

#include "base/file_names.hpp"
#include "base/output_files.hpp"
#include "lib/actions/file_copy.hpp"
#include "lib/messages/catalogue.hpp"

namespace corvalind {

namespace fs = std::filesystem;

namespace {

Error last_os_error() { return error(os_error_text(errno)); }

Result<fs::path> real_path(const fs::path& path) {
    char* resolved = ::realpath(path.empty() ? "." : path.c_str(), nullptr);
    if (!resolved) return last_os_error();
    fs::path canonical(resolved);
    std::free(resolved);
    return canonical;
}

// The item itself, not what a link names: its folder resolved, its own
// name kept.
struct CanonicalItem {
    fs::path path;
    struct stat st {};
};

Result<CanonicalItem> canonical_item(fs::path source) {
    if (!source.has_filename() && source.has_parent_path()) source = source.parent_path();  // "a/b/"
    const fs::path name = source.filename();
    CanonicalItem item;
    if (name.empty() || name == "." || name == "..") {
        auto whole = CV_TRY(real_path(source));
        item.path = std::move(whole);
    } else {
        auto parent = CV_TRY(real_path(source.parent_path()));
        item.path = parent / name;
    }
    if (::lstat(item.path.c_str(), &item.st) != 0) return last_os_error();
    return item;
}

// Component-wise, so "/a/bc" does not lie inside "/a/b".
bool lies_inside(const fs::path& folder, const fs::path& item) {
    auto [end_of_item, _] = std::mismatch(item.begin(), item.end(), folder.begin(), folder.end());
    return end_of_item == item.end();
}

struct ItemName {
    std::string stem;
    std::string extension;
};

// The item's own name, byte for byte: a name that is not UTF-8 is still the
// user's name for it.
ItemName new_item_name(const fs::path& item, bool is_folder) {
    const std::string name = item.filename().native();
    if (is_folder) return {name, ""};
    const std::size_t dot = name.rfind('.');
    if (dot != std::string::npos && dot != 0 && dot + 1 < name.size())
        return {name.substr(0, dot), name.substr(dot + 1)};
    return {name, ""};
}

// A folder copy takes its free name only once whole; a file's copy fills
// the placeholder claimed for it.
Status copy_item(const CanonicalItem& item, const fs::path& folder, const ItemName& name, bool is_folder) {
    if (is_folder) return copy_dir_recursive(item.path, folder / name.stem);
    auto target = CV_TRY(reserve_free_output_path(folder, name.stem, name.extension));
    Status copied = copy_dir_recursive(item.path, target);
    if (!copied) return error(discard_failed_copy(target, Error{copied.error()}));
    return {};
}

// Across file systems: the copy first, the source removed only once the copy
// is whole. A source that cannot be removed leaves both.
Status copy_then_remove(const CanonicalItem& item, const fs::path& folder, const ItemName& name, bool is_folder) {
    CV_TRY(copy_item(item, folder, name, is_folder));
    return remove_path(item.path);
}

// Nothing that appears under the new name meanwhile is replaced: a file is
// renamed over its placeholder, a folder to the first free name without
// replacing (no empty folder stands there ahead of it).
Status move_item(const CanonicalItem& item, const fs::path& folder, const ItemName& name, bool is_folder) {
    struct stat folder_st {};
    if (::stat(folder.c_str(), &folder_st) != 0) return last_os_error();
    if (folder_st.st_dev != item.st.st_dev) return copy_then_remove(item, folder, name, is_folder);

    Status moved;
    if (is_folder) {
        if (auto renamed = move_to_free_name(item.path, folder, name.stem); !renamed)
            moved = std::move(renamed).take_error();
    } else {
        auto target = CV_TRY(reserve_free_output_path(folder, name.stem, name.extension));
        moved = move_into_reserved_output(item.path, target);  // the claim is discarded on failure
    }
    // Bind mounts of one file system still refuse a rename between them.
    if (!moved && moved.error() == os_error_text(EXDEV)) return copy_then_remove(item, folder, name, is_folder);
    return moved;
}

}  // namespace

Result<fs::path> canonical_folder(const fs::path& folder) { return real_path(folder); }

Status transfer_item(const fs::path& source, const fs::path& folder, TransferKind kind) {
    auto item = CV_TRY(canonical_item(source));
    const bool is_folder = S_ISDIR(item.st.st_mode);
    if (is_folder && lies_inside(folder, item.path)) return error(std::string(translate_key("act.inside_itself")));
    if (kind == TransferKind::Move && item.path.parent_path() == folder) return {};  // already there

    const ItemName name = new_item_name(item.path, is_folder);
    if (kind == TransferKind::Copy) return copy_item(item, folder, name, is_folder);
    return move_item(item, folder, name, is_folder);
}

}  // namespace corvalind
