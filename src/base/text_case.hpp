#pragma once
// Case mapping of UTF-8 text by the full Unicode rules (not only A to Z).

#include <string>
#include <string_view>

namespace corvalind {

// Invalid UTF-8 sequences are kept as they are.
std::string utf8_to_lower(std::string_view text);

// Only the letters A to Z change: for labels and extensions compared as ASCII.
inline std::string ascii_upper(std::string_view text) {
    std::string out(text);
    for (char& c : out)
        if (c >= 'a' && c <= 'z') c = char(c - 'a' + 'A');
    return out;
}
inline std::string ascii_lower(std::string_view text) {
    std::string out(text);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
    return out;
}

}  // namespace corvalind
