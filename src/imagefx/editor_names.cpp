/*
 * Both functions split the file name at the same dot, so "a.tar.GZ" gives the stem "a.tar" and the
 * extension "gz".
 */
#include "imagefx/editor_names.hpp"

#include "base/text_case.hpp"
#include "base/utf8.hpp"

namespace corvalind {

namespace {

// Position of the dot that starts the extension, or npos.
std::size_t extension_dot(const std::string& name) {
    // Here rfind answers 1, which the test for a leading dot below would let through.
    if (name == "..") return std::string::npos;
    const std::size_t dot = name.rfind('.');
    return dot == 0 ? std::string::npos : dot;
}

}  // namespace

std::string editor_source_extension(const std::filesystem::path& source) {
    const std::string name = source.filename().string();
    const std::size_t dot = extension_dot(name);
    if (dot == std::string::npos) return {};
    // For "name." dot + 1 equals the length, which substr accepts, giving empty text.
    const std::string ext = name.substr(dot + 1);
    if (!is_valid_utf8(ext)) return {};
    return utf8_to_lower(ext);
}

std::string editor_output_stem(const std::filesystem::path& source) {
    const std::string name = source.filename().string();
    if (name.empty() || name == "." || name == "..") return "file";
    const std::size_t dot = extension_dot(name);
    std::string stem = dot == std::string::npos ? name : name.substr(0, dot);
    // Checked after the cut, so bad bytes in the extension alone don't lose the stem.
    if (stem.empty() || !is_valid_utf8(stem)) return "file";
    return stem;
}

}  // namespace corvalind
