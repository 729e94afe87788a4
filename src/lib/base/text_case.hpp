#pragma once
// Case mapping of UTF-8 text by the full Unicode rules (not only A to Z).

#include <string>
#include <string_view>

namespace corvalind {

// Invalid UTF-8 sequences are kept as they are.
std::string utf8_to_lower(std::string_view text);

}  // namespace corvalind
