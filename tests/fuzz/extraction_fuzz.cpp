// Entry names and extraction: a TAR (checksums fixed up) is extracted beside itself. On success everything
// lies inside the new folder and no link was made; on failure nothing but the archive is left.

#include <cstring>
#include <filesystem>
#include <vector>

#include "archive/archive_names.hpp"
#include "archive/extraction.hpp"
#include "fuzz_support.hpp"

namespace fs = std::filesystem;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace corvalind;
    // The names alone: a cleaned name is relative and has no empty, "." or ".." part.
    const std::string_view as_name(reinterpret_cast<const char*>(data), std::min<std::size_t>(size, 300));
    if (auto cleaned = sanitize_archive_entry_path(std::string(as_name)))
        fuzz::require(fuzz::stays_inside(*cleaned), "a cleaned name stays inside");

    std::vector<std::uint8_t> bytes(data, data + size);
    fuzz::fix_tar_checksums(bytes);
    const fs::path archive = fuzz::write_scratch_file(bytes.data(), bytes.size(), "x.tar");
    const fs::path folder = archive.parent_path();
    auto extracted = extract_archive_into_folder(archive);
    if (extracted) {
        const fs::path top = fs::weakly_canonical(*extracted);
        fuzz::require(top.parent_path() == fs::weakly_canonical(folder), "the new folder is beside the archive");
        for (const auto& entry : fs::recursive_directory_iterator(top)) {
            fuzz::require(!entry.is_symlink(), "no links");
            const auto relative = fs::relative(fs::weakly_canonical(entry.path()), top);
            fuzz::require(!relative.empty() && *relative.begin() != "..", "nothing outside");
        }
        fs::remove_all(top);
    }
    for (const auto& entry : fs::directory_iterator(folder))
        fuzz::require(entry.path().filename() == "x.tar", "no leftovers");
    return 0;
}
