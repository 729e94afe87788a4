#pragma once
// Filling "{name}" placeholders: the message catalogue's texts and the
// tools' refusals share the one rule.

#include <span>
#include <string>
#include <string_view>

namespace corvalind {

// One filled placeholder: `name` without braces.
struct Placeholder {
    std::string_view name;
    std::string_view value;
};

// Replaces every "{name}" of each pair, pair after pair in the order given;
// placeholders without a pair stay as written.
std::string fill_placeholders(std::string_view text, std::span<const Placeholder> values);

}  // namespace corvalind
