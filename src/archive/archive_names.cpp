/*
 * Works on names as text alone and never asks the file system about them. The archive's own file
 * name decides its kind and the name its contents are unpacked under, while names stored inside it
 * are split into parts and each part is tested. One unacceptable part rejects the whole stored
 * name; only empty and "." parts are dropped quietly.
 */
#include "archive/archive_names.hpp"

#include <array>

#include "base/file_names.hpp"
#include "base/text_case.hpp"
#include "base/utf8.hpp"

namespace corvalind {
namespace {

bool ends_with_ci(std::string_view text, std::string_view suffix) {
    return text.size() >= suffix.size() &&
           ascii_bytes_equal_ignoring_case(text.substr(text.size() - suffix.size()), suffix);
}

// Windows reserves these names whatever their case or extension, so "NUL.txt" and "con. " both
// match. "com1" to "com9" match, "com0" and "com10" do not.
bool is_reserved_device_name(std::string_view part) {
    std::string copy(part);
    while (!copy.empty() && (copy.back() == '.' || copy.back() == ' ')) copy.pop_back();
    const std::string base = ascii_lower(copy.substr(0, copy.find('.')));
    static constexpr std::array<std::string_view, 4> k_plain = {"con", "prn", "aux", "nul"};
    for (auto reserved : k_plain)
        if (base == reserved) return true;
    if (base.size() == 4 && (base.starts_with("com") || base.starts_with("lpt")))
        return base[3] >= '1' && base[3] <= '9';
    return false;
}

bool only_dots_and_spaces(std::string_view part) { return part.find_first_not_of(". ") == std::string_view::npos; }

}  // namespace

// The parts are views into `path` and live no longer than its characters. "a//b" gives "a", "" and
// "b"; an empty path gives one empty part, so the result is never empty.
std::vector<std::string_view> path_parts(std::string_view path, std::string_view separators) {
    std::vector<std::string_view> parts;
    std::size_t start = 0;
    for (;;) {
        const std::size_t end = path.find_first_of(separators, start);
        if (end == std::string_view::npos) {
            parts.push_back(path.substr(start));
            return parts;
        }
        parts.push_back(path.substr(start, end - start));
        start = end + 1;
    }
}

ArchiveKind archive_kind_of_name(const std::filesystem::path& path) {
    const std::string name = path.filename().string();
    if (name.empty() || !is_valid_utf8(name)) return ArchiveKind::None;
    // Tested before the last extension, which would make "x.tar.gz" a plain Gz.
    if ((name.size() >= 7 && ends_with_ci(name, ".tar.gz")) || (name.size() >= 4 && ends_with_ci(name, ".tgz")))
        return ArchiveKind::TarGz;
    const auto dot = extension_dot(name);
    if (!dot) return ArchiveKind::None;
    const std::string ext = ascii_lower(std::string_view(name).substr(*dot + 1));
    if (ext == "zip") return ArchiveKind::Zip;
    if (ext == "tar") return ArchiveKind::Tar;
    if (ext == "gz") return ArchiveKind::Gz;
    return ArchiveKind::None;
}

std::optional<std::string> sanitize_archive_entry_path(std::string_view name) {
    std::string joined;
    // Backslashes separate too, so a ".." in "a\..\b" is seen as a part. "/etc//x" becomes
    // "etc/x": the leading slash only yields an empty part.
    for (std::string_view part : path_parts(name, "/\\")) {
        if (part.empty() || part == ".") continue;
        // A NUL would cut the path short wherever it reaches the system,
        // turning "..\0" into "..".
        if (part == ".." || part.find(':') != std::string_view::npos || part.find('\0') != std::string_view::npos)
            return std::nullopt;
        if (only_dots_and_spaces(part) || is_reserved_device_name(part)) return std::nullopt;
        if (!joined.empty()) joined += '/';
        joined += part;
    }
    // The limit counts bytes, slashes included. A name such as "./" leaves nothing to join and is
    // refused here.
    if (joined.empty() || joined.size() > 900) return std::nullopt;
    return joined;
}

std::string archive_folder_name(const std::filesystem::path& path) {
    const std::string name = path.filename().string();
    if (name.empty() || name == "." || name == "..") return "file";
    std::string result;
    if (is_valid_utf8(name) && name.size() >= 8 && ends_with_ci(name, ".tar.gz")) {
        // Cuts the seven bytes of ".tar.gz". Asking for at least eight above keeps one byte or
        // more: "a.tar.gz" gives "a".
        result = name.substr(0, name.size() - 7);
    } else {
        const auto dot = extension_dot(name);
        result = dot ? name.substr(0, *dot) : name;
    }
    // "..gz" and "...gz" would name the folder itself or its parent.
    if (!is_valid_utf8(result) || result == "." || result == "..") return "file";
    return result;
}

}  // namespace corvalind
