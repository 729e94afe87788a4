#pragma once
// A conversion's target label ("WEBP", "MP3", "ZIP"…) as the converters
// compare it: A to Z upper-cased once, where the label comes in, so any letter
// case names the same target and no converter folds it again.

#include <string>
#include <string_view>

namespace corvalind {

class TargetLabel {
public:
    // Implicit: a caller may hand a converter the label as the user or the
    // wheel wrote it.
    TargetLabel(std::string_view written);
    TargetLabel(const std::string& written) : TargetLabel(std::string_view(written)) {}
    TargetLabel(const char* written) : TargetLabel(std::string_view(written)) {}

    // Upper-cased: what the converters' tables hold.
    const std::string& key() const { return m_key; }
    // As it came in: what a refusal quotes.
    const std::string& written() const { return m_written; }

    bool operator==(std::string_view key) const { return m_key == key; }

private:
    std::string m_written;
    std::string m_key;
};

}  // namespace corvalind
