/*
 * Builds the failure messages for archives as new strings from the names and reasons passed in;
 * wrapping one in an error is left to the caller.
 */
#pragma once
// The failure texts of archive reading, extraction and conversion.

#include <string>
#include <string_view>

#include "base/file_names.hpp"
#include "base/refusals.hpp"

namespace corvalind::archive_texts {

// `why` ends the message as it is, with no full stop added.
inline std::string open_failed(std::string_view name, std::string_view why) {
    return "Couldn't read " + std::string(name) + ": " + std::string(why);
}
inline std::string damaged(std::string_view name) { return damaged_file_message_for_name(name); }
inline std::string too_large(std::string_view name) {
    return "Couldn't read " + std::string(name) + ": it is too large to open.";
}
inline std::string not_an_archive(std::string_view name) { return "can't extract " + std::string(name); }
// The refusal's wording comes from refusal_text; the lead-in and the closing full stop are added
// here.
inline std::string empty_archive(std::string_view name) {
    return "Couldn't extract " + std::string(name) + ": " + refusal_text(k_refuse_archive_empty) + ".";
}
// A member that another member's path takes as a folder ("a" and "a/b").
inline std::string file_and_folder(std::string_view name, std::string_view member) {
    // `member` fills the "name" placeholder of the refusal, while `name` is the archive.
    return "Couldn't extract " + std::string(name) + ": " +
           refusal_text(k_refuse_file_and_folder, {{"name", std::string(member)}}) + ".";
}
inline std::string cannot_convert(std::string_view name, std::string_view target) {
    return "can't convert " + std::string(name) + " to " + std::string(target);
}

}  // namespace corvalind::archive_texts
