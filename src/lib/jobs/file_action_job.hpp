#pragma once
// The file actions of the wheel (copy, copy path, move to, copy to, open a
// terminal, show), run on a thread of their own.

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "lib/app/app.hpp"

namespace corvalind {

struct FileActionRequest {
    AppHandle app;
    std::string label;  // "Copy", "Copy path", "Move to"…
    std::vector<std::filesystem::path> paths;  // every dropped item, in drop order
};

// `{items}` of the messages: the one item's file name ("file" when it has
// none or it is not UTF-8), else "{n} items".
std::string file_action_items_text(const std::vector<std::filesystem::path>& paths);

// Runs the action labelled `label`; answers the message to show (empty for
// none) or the error text.
Result<std::string> run_file_action(const AppHandle& app, std::string_view label,
                                    const std::vector<std::filesystem::path>& paths, std::string_view items);

// Body of the file-action thread: runs the action and shows one toast (none
// for an empty message); a failure is logged as "{label}: {error}" and shown
// as "Couldn't {verb}: {error}".
void run_file_action_thread(FileActionRequest request);

}  // namespace corvalind
