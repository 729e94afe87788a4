#pragma once
// The file actions of the wheel (copy, copy path, move to, copy to, open a
// terminal, show), run on a thread of their own.

#include <filesystem>
#include <string>
#include <vector>

#include "lib/app/app.hpp"

namespace corvalind {

struct FileActionRequest {
    AppHandle app;
    std::string label;                         // "Copy", "Copy path", "Move to"…
    std::vector<std::filesystem::path> paths;  // every dropped item, in drop order
};

// Body of the file-action thread: runs the action and shows one toast.
void run_file_action_thread(FileActionRequest request);

}  // namespace corvalind
