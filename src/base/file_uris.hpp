#pragma once
// File URIs and the lists desktops exchange them in (the clipboard's file
// formats). Pure: paths are taken as given, so callers pass absolute ones.

#include <filesystem>
#include <string>
#include <vector>

namespace corvalind {

// "file://" + the path with every byte outside RFC 3986's unreserved set
// and "/" percent-encoded (upper-case hex), so any name, valid UTF-8 or
// not, comes back byte for byte.
std::string file_uri(const std::filesystem::path& absolute);

// "copy", then one URI per line, joined by "\n" with none at the end: what
// file managers paste as copies (x-special/gnome-copied-files).
std::string gnome_copied_files_text(const std::vector<std::filesystem::path>& absolute);

// Each URI followed by "\r\n" (text/uri-list).
std::string uri_list_text(const std::vector<std::filesystem::path>& absolute);

// The paths as UTF-8 text joined by "\n", invalid bytes as U+FFFD.
std::string path_lines_text(const std::vector<std::filesystem::path>& paths);

}  // namespace corvalind
