#include "lib/jobs/output_name_groups.hpp"

#include <sys/stat.h>

#include <algorithm>
#include <numeric>
#include <string>

#include "base/file_names.hpp"
#include "base/text_case.hpp"

namespace corvalind {

namespace fs = std::filesystem;

namespace {

// The same folder under two spellings (a link, "a/./b") is one folder.
std::string folder_key(const fs::path& source) {
    const fs::path folder = output_folder_of(source);
    struct stat st {};
    if (::stat(folder.c_str(), &st) == 0) return std::to_string(st.st_dev) + ":" + std::to_string(st.st_ino);
    return (folder / "x").lexically_normal().parent_path().string();  // "a/." is "a"
}

struct NameKey {
    std::string folder;
    std::string stem;  // lower-cased: folders that ignore case see one name
    std::size_t index;
};

// `longer` begins with `shorter`'s stem: what follows it may be numbering or
// a suffix of `shorter`'s names.
bool may_share(const NameKey& shorter, const NameKey& longer) {
    if (longer.stem.size() == shorter.stem.size()) return true;
    const char next = longer.stem[shorter.stem.size()];
    return next == ' ' || next == '_';
}

std::size_t root_of(std::vector<std::size_t>& parent, std::size_t i) {
    while (parent[i] != i) i = parent[i] = parent[parent[i]];
    return i;
}

}  // namespace

std::vector<std::optional<std::size_t>> previous_name_sharers(std::span<const fs::path> files) {
    std::vector<NameKey> keys;
    keys.reserve(files.size());
    for (std::size_t i = 0; i < files.size(); ++i) {
        // The converters name by the stem as it stands; the suffix renames by
        // it too, or by "file" when it is not text.
        std::string folder = folder_key(files[i]);
        const std::string stem = files[i].stem().string(), suffix_stem = file_stem_or_file(files[i]);
        if (suffix_stem != stem) keys.push_back({folder, ascii_lower(suffix_stem), i});
        keys.push_back({std::move(folder), ascii_lower(stem), i});
    }
    // Sorted, the stems that begin with a stem follow it at once.
    std::ranges::sort(keys, [](const NameKey& a, const NameKey& b) {
        return a.folder != b.folder ? a.folder < b.folder : a.stem < b.stem;
    });
    std::vector<std::size_t> parent(files.size());  // by file index
    std::iota(parent.begin(), parent.end(), std::size_t{0});
    for (std::size_t a = 0; a < keys.size(); ++a)
        for (std::size_t b = a + 1;
             b < keys.size() && keys[b].folder == keys[a].folder && keys[b].stem.starts_with(keys[a].stem); ++b)
            if (may_share(keys[a], keys[b])) parent[root_of(parent, keys[a].index)] = root_of(parent, keys[b].index);

    std::vector<std::optional<std::size_t>> previous(files.size());
    std::vector<std::optional<std::size_t>> last_of_group(files.size());
    for (std::size_t i = 0; i < files.size(); ++i) {
        const std::size_t root = root_of(parent, i);
        previous[i] = last_of_group[root];
        last_of_group[root] = i;
    }
    return previous;
}

}  // namespace corvalind
