#include "base/placeholders.hpp"

namespace corvalind {

namespace {

void replace_all(std::string& text, std::string_view pattern, std::string_view value) {
    std::string out;
    std::size_t from = 0;
    for (std::size_t at = text.find(pattern); at != std::string::npos; at = text.find(pattern, from)) {
        out.append(text, from, at - from);
        out.append(value);
        from = at + pattern.size();
    }
    if (from == 0) return;
    out.append(text, from, std::string::npos);
    text = std::move(out);
}

}  // namespace

std::string fill_placeholders(std::string_view text, std::span<const Placeholder> values) {
    std::string filled(text);
    for (const Placeholder& value : values) {
        std::string pattern;
        pattern.reserve(value.name.size() + 2);
        pattern.append("{").append(value.name).append("}");
        replace_all(filled, pattern, value.value);
    }
    return filled;
}

}  // namespace corvalind
