#pragma once
// Listing and removing folders without following links: what removes an
// unfinished output, a private folder or a tree the user asked to delete.

#include <filesystem>
#include <string>
#include <vector>

#include "base/result.hpp"
#include "base/unique_fd.hpp"

namespace corvalind {

// The folder `name` in the open folder `dir` (AT_FDCWD for a path), opened
// only when it is a folder and not a link; invalid otherwise (errno says
// why).
UniqueFd open_folder_no_follow(int dir, const char* name);

// The names in the open folder ("." and ".." left out), in listing order;
// the descriptor stays open.
Result<std::vector<std::string>> folder_entry_names(int dir_fd);

// Removes everything inside the open folder, sub-folders emptied first; a
// link is removed as a link, never followed. The folder itself stays.
Status remove_folder_entries(int dir_fd);

// Removes a folder with everything in it, or a file; a link is removed as a
// link, never followed.
Status remove_tree(const std::filesystem::path& path);

}  // namespace corvalind
