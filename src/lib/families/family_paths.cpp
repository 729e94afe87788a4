/*
 * Decides which paths belong to a file family and filters lists by that test; families that go by
 * extension share one table, while archives are matched separately.
 */
#include "lib/families/family_paths.hpp"

#include <algorithm>

#include "archive/archive_names.hpp"
#include "base/file_names.hpp"

namespace corvalind {
namespace {

bool path_in_family(const std::filesystem::path& path, std::string_view family) {
    // Must come before the lookup: the table has no archive row, so its empty set would reject
    // every archive.
    if (family == "archive") return archive_kind_of_name(path) != ArchiveKind::None;
    const LabelList set = family_extensions(family);
    if (set.empty()) return false;
    // The lists are lower case, so photo.JPG has to be looked up as jpg.
    const std::string ext = extension_ascii_lowered(path);
    return !ext.empty() && std::find(set.begin(), set.end(), ext) != set.end();
}

}  // namespace

LabelList family_extensions(std::string_view family) {
    struct Row {
        std::string_view family;
        LabelList extensions;
    };
    // The spans view the header's constant arrays, so a returned list outlives the call.
    static constexpr Row rows[] = {{"image", image_extensions}, {"pdf", pdf_extensions}, {"doc", doc_extensions},
                                   {"sheet", sheet_extensions}, {"sub", sub_extensions}, {"video", video_extensions},
                                   {"audio", audio_extensions}};
    for (const Row& row : rows)
        if (row.family == family) return row.extensions;
    return {};
}

std::vector<std::filesystem::path> keep_family_paths(const std::vector<std::filesystem::path>& paths,
                                                     std::string_view family) {
    std::vector<std::filesystem::path> kept;
    // Duplicates stay, each tested separately.
    for (const auto& p : paths)
        if (path_in_family(p, family)) kept.push_back(p);
    return kept;
}

}  // namespace corvalind
