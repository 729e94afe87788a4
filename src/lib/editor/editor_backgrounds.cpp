/*
 * Lists the background pictures of a folder as base64 for the page, and decodes one of them by
 * name for a save. Both read through the same size limit and take the name without its ".webp", so
 * a listed name can be handed back to load its file.
 */
#include "lib/editor/editor_backgrounds.hpp"

#include <algorithm>

#include "base/base64.hpp"
#include "base/regular_file.hpp"
#include "base/resources_dir.hpp"
#include "base/utf8.hpp"
#include "convert/image_load.hpp"

namespace corvalind {

namespace {

constexpr std::uint64_t k_max_background_bytes = 64ull << 20;

}  // namespace

std::vector<BackgroundPicture> list_background_pictures(const std::filesystem::path& folder) {
    std::vector<BackgroundPicture> pictures;
    std::error_code ec;
    if (!std::filesystem::is_directory(folder, ec)) return pictures;
    std::filesystem::directory_iterator it(folder, ec), end;
    // An error while stepping ends the loop, and the pictures found so far are still returned.
    for (; !ec && it != end; it.increment(ec)) {
        const std::filesystem::path& path = it->path();
        if (path.extension().native() != ".webp") continue;
        const std::string stem = path.stem().native();
        if (stem.empty() || !is_valid_utf8(stem)) continue;
        auto bytes = read_regular_file_bytes(path, k_max_background_bytes);
        if (!bytes) continue;
        pictures.push_back({stem, base64_encode(*bytes)});
    }
    std::stable_sort(pictures.begin(), pictures.end(),
                     [](const BackgroundPicture& a, const BackgroundPicture& b) { return a.name < b.name; });
    return pictures;
}

std::filesystem::path editor_background_folder() { return resources_dir() / "bg"; }

Result<Picture> load_background_picture(const std::filesystem::path& folder, const std::string& name) {
    // The view is given its length, 2, because a plain literal would end at the NUL and leave it
    // unchecked. A leading "/" would make the join below drop the folder altogether.
    const bool one_name = !name.empty() && name != "." && name != ".." &&
                          name.find_first_of(std::string_view("/\0", 2)) == std::string::npos && is_valid_utf8(name);
    if (!one_name) return error("no background named " + name);
    const std::string file = name + ".webp";
    auto bytes = CV_TRY(read_regular_file_bytes(folder / file, k_max_background_bytes));
    return load_image_from_bytes(bytes, file);
}

}  // namespace corvalind
