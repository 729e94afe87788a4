/*
 * Words the damaged-input message and claims a new folder under the first free numbered name.
 */
#include "text_formats/document_names.hpp"

#include <cerrno>
#include <sys/stat.h>

#include "base/output_files.hpp"
#include "base/utf8.hpp"

namespace corvalind {

std::string damaged_file_message_for_name(std::string_view display_name) {
    return "Couldn't read " + std::string(display_name) + ": file is damaged.";
}

std::string damaged_file_message(const std::filesystem::path& path) {
    return damaged_file_message_for_name(file_name_or_default(path));
}

Result<std::filesystem::path> create_free_folder_next_to(const std::filesystem::path& parent, std::string_view name) {
    for (std::uint32_t n = 1; n <= 9999; ++n) {
        std::filesystem::path candidate = numbered_file_path(parent, name, "", n);
        // The mkdir call itself is the test for a free name, so two jobs can't claim the same
        // folder; only EEXIST moves on to the next number.
        if (::mkdir(candidate.c_str(), 0777) == 0) return candidate;
        if (errno != EEXIST) return error(os_error_text(errno));
    }
    return error("no free folder name for " + std::string(name));
}

}  // namespace corvalind
