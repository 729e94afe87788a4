#pragma once
// The failure texts of archive reading, extraction and conversion.

#include <string>
#include <string_view>

#include "base/file_names.hpp"
#include "base/refusals.hpp"

namespace corvalind::archive_texts {

inline std::string open_failed(std::string_view name, std::string_view why) {
    return "Couldn't read " + std::string(name) + ": " + std::string(why);
}
inline std::string damaged(std::string_view name) { return damaged_file_message_for_name(name); }
inline std::string too_large(std::string_view name) {
    return "Couldn't read " + std::string(name) + ": it is too large to open.";
}
inline std::string not_an_archive(std::string_view name) { return "can't extract " + std::string(name); }
inline std::string empty_archive(std::string_view name) {
    return "Couldn't extract " + std::string(name) + ": " + refusal_text(k_refuse_archive_empty) + ".";
}
inline std::string cannot_convert(std::string_view name, std::string_view target) {
    return "can't convert " + std::string(name) + " to " + std::string(target);
}

}  // namespace corvalind::archive_texts
