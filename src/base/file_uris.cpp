/*
 * Turns paths into clipboard text. Both URI lists pass each path through one encoder and differ in
 * their separators and heading, while the plain list decodes names for reading, so an invalid byte
 * cannot be recovered from it.
 */
#include "base/file_uris.hpp"

#include "base/utf8.hpp"

namespace corvalind {

namespace {

bool is_kept_byte(unsigned char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
           c == '_' || c == '~' || c == '/';
}

}  // namespace

std::string file_uri(const std::filesystem::path& absolute) {
    static constexpr char k_hex[] = "0123456789ABCDEF";
    std::string uri = "file://";
    // Read as unsigned char so that bytes from 0x80 up give a table index of 0 to 15: 0xC3 becomes
    // "%C3", a space "%20".
    for (unsigned char c : absolute.native()) {
        if (is_kept_byte(c)) {
            uri += char(c);
        } else {
            uri += '%';
            uri += k_hex[c >> 4];
            uri += k_hex[c & 0xF];
        }
    }
    return uri;
}

std::string gnome_copied_files_text(const std::vector<std::filesystem::path>& absolute) {
    std::string text = "copy";
    // The newline goes before each URI, so an empty list gives just "copy".
    for (const auto& path : absolute) text += "\n" + file_uri(path);
    return text;
}

std::string uri_list_text(const std::vector<std::filesystem::path>& absolute) {
    std::string text;
    for (const auto& path : absolute) text += file_uri(path) + "\r\n";
    return text;
}

std::string path_lines_text(const std::vector<std::filesystem::path>& paths) {
    std::string text;
    for (std::size_t i = 0; i < paths.size(); ++i) {
        if (i > 0) text += '\n';
        text += decode_utf8_lossy(paths[i].native());
    }
    return text;
}

}  // namespace corvalind
