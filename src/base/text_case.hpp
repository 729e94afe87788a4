#pragma once
// Case mapping of UTF-8 text by the full Unicode rules (not only A to Z).

#include <string>
#include <string_view>

namespace corvalind {

// Invalid UTF-8 sequences are kept as they are.
std::string utf8_to_lower(std::string_view text);

// Only the letters A to Z change: for labels, extensions and protocol words compared as ASCII.
constexpr char ascii_lower(char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; }
inline std::string ascii_upper(std::string_view text) {
    std::string out(text);
    for (char& c : out)
        if (c >= 'a' && c <= 'z') c = char(c - 'a' + 'A');
    return out;
}
inline std::string ascii_lower(std::string_view text) {
    std::string out(text);
    for (char& c : out) c = ascii_lower(c);
    return out;
}

// Same length and equal byte for byte once A to Z are folded to a to z; no
// other normalisation (a trailing separator makes another path).
bool ascii_bytes_equal_ignoring_case(std::string_view a, std::string_view b);

}  // namespace corvalind
