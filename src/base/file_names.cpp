#include "base/file_names.hpp"

#include <cerrno>
#include <sys/stat.h>

#include "base/output_files.hpp"
#include "base/text_case.hpp"
#include "base/utf8.hpp"

namespace corvalind {

std::string file_stem_or(const std::filesystem::path& path, std::string_view fallback) {
    const std::string name = path.filename().string();
    if (name.empty() || name == "." || name == "..") return std::string(fallback);
    const auto dot = name.rfind('.');
    std::string stem = (dot == std::string::npos || dot == 0) ? name : name.substr(0, dot);
    if (!is_valid_utf8(stem)) return std::string(fallback);
    return stem;
}

std::string file_stem_or_file(const std::filesystem::path& path) { return file_stem_or(path, "file"); }

std::string document_extension_key(const std::filesystem::path& path) {
    const std::string name = path.filename().string();
    const std::size_t dot = name.rfind('.');
    if (name.empty() || name == ".." || dot == std::string::npos || dot == 0) return "";
    const std::string extension = name.substr(dot + 1);
    if (!is_valid_utf8(extension)) return "";
    return utf8_to_lower(extension);
}

std::string damaged_file_message_for_name(std::string_view display_name) {
    return "Couldn't read " + std::string(display_name) + ": file is damaged.";
}

std::string damaged_file_message(const std::filesystem::path& path) {
    return damaged_file_message_for_name(file_name_or_default(path));
}

Result<std::filesystem::path> create_free_folder_next_to(const std::filesystem::path& parent, std::string_view name) {
    for (std::uint32_t n = 1; n <= 9999; ++n) {
        std::filesystem::path candidate = numbered_file_path(parent, name, "", n);
        if (::mkdir(candidate.c_str(), 0777) == 0) return candidate;
        if (errno != EEXIST) return error(os_error_text(errno));
    }
    return error("no free folder name for " + std::string(name));
}

}  // namespace corvalind
