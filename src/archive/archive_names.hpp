#pragma once
// What an archive's name announces, how its members' stored names become
// safe relative paths, and the name its contents are unpacked under.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace corvalind {

enum class ArchiveKind { Zip, Tar, TarGz, Gz, None };

// By the file name alone; the file is never opened.
ArchiveKind archive_kind_of_name(const std::filesystem::path& path);

// The member name as a relative path of parts joined by "/", or nothing when
// the member must be skipped (climbing, drive-like, device or empty names).
std::optional<std::string> sanitize_archive_entry_path(std::string_view name);

// "Photos.TAR.GZ" gives "Photos", "notes.txt.gz" gives "notes.txt"; "file"
// when there is no usable name.
std::string archive_folder_name(const std::filesystem::path& path);

// The parts between any of the separators, empty ones included.
std::vector<std::string_view> path_parts(std::string_view path, std::string_view separators);

}  // namespace corvalind
