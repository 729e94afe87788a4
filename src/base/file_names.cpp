#include "base/file_names.hpp"

#include "base/text_case.hpp"
#include "base/utf8.hpp"

namespace corvalind {

std::string file_name_or_default(const std::filesystem::path& path) {
    // "/a/b/" has an empty filename() until its slash is cut, and then gives "b". The last
    // character is kept, so "/" stays whole, has no filename and ends as "file".
    std::string text = path.native();
    while (text.size() > 1 && text.back() == '/') text.pop_back();
    std::string name = std::filesystem::path(text).filename().native();
    if (name.empty() || name == "." || name == ".." || !is_valid_utf8(name)) return "file";
    return name;
}

std::filesystem::path output_folder_of(const std::filesystem::path& source) {
    return source.has_parent_path() ? source.parent_path() : std::filesystem::path(".");
}

std::string file_stem_or(const std::filesystem::path& path, std::string_view fallback) {
    const std::string name = path.filename().string();
    if (name.empty() || name == "." || name == "..") return std::string(fallback);
    const auto dot = name.rfind('.');
    // "a.tar.gz" gives "a.tar" and ".profile" stays whole. Validity is checked on the stem alone,
    // so a broken extension does not cost the file its name.
    std::string stem = (dot == std::string::npos || dot == 0) ? name : name.substr(0, dot);
    if (!is_valid_utf8(stem)) return std::string(fallback);
    return stem;
}

std::string file_stem_or_file(const std::filesystem::path& path) { return file_stem_or(path, "file"); }

std::optional<std::size_t> extension_dot(std::string_view name) {
    // The last dot of ".." is at index 1, so the test for a leading dot would let it through.
    if (name == "..") return std::nullopt;
    const auto dot = name.rfind('.');
    if (dot == std::string_view::npos || dot == 0) return std::nullopt;
    return dot;
}

std::string extension_as_written(const std::filesystem::path& path) {
    const std::string name = path.filename().native();
    const auto dot = extension_dot(name);
    // "a." has a dot with nothing after it and gives the same empty text as "a".
    return dot ? name.substr(*dot + 1) : std::string();
}

std::string extension_ascii_lowered(const std::filesystem::path& path) {
    const std::string extension = extension_as_written(path);
    return is_valid_utf8(extension) ? ascii_lower(extension) : std::string();
}

std::string extension_unicode_lowered(const std::filesystem::path& path) {
    const std::string extension = extension_as_written(path);
    return is_valid_utf8(extension) ? utf8_to_lower(extension) : std::string();
}

std::string text_after_last_dot_ascii_lowered(const std::filesystem::path& path) {
    const std::string name = path.filename().native();
    const auto dot = name.rfind('.');
    return dot == std::string::npos ? std::string() : ascii_lower(std::string_view(name).substr(dot + 1));
}

std::string damaged_file_message_for_name(std::string_view display_name) {
    return "Couldn't read " + std::string(display_name) + ": file is damaged.";
}

std::string damaged_file_message(const std::filesystem::path& path) {
    return damaged_file_message_for_name(file_name_or_default(path));
}

}  // namespace corvalind
