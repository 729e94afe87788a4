#pragma once
// Copying and removing the items of "Copy to" and "Move to". Links are
// copied and removed as links, never followed, so a link back up the tree
// cannot loop; FIFOs, sockets and devices are never opened (a FIFO would
// hang the copy).

#include <filesystem>
#include <string>

#include "base/result.hpp"

namespace corvalind {

// Copies `source` onto a target its caller reserved, so that no half copy
// ever carries the final name. For a folder, `target` is the empty folder
// just created for it: the tree is copied into a journaled private folder
// beside it (private_partial_folder), flushed once, and renamed onto it at
// the end. For a file or a link, `target` is a claimed placeholder
// (reserve_free_output_path): the copy is written into its ".partial"
// sibling and published over it. Data moves by copy_file_range; modes are
// kept. Anything else fails with "{name}: not a regular file". A failed
// folder copy removes its private folder and the reservation itself;
// discard_failed_copy removes what a failed file copy left.
Status copy_dir_recursive(const std::filesystem::path& source, const std::filesystem::path& target);

// Removes a folder with everything in it, or a file; a link is removed as
// a link.
Status remove_path(const std::filesystem::path& path);

// Removes what a failed copy_dir_recursive left at `target` (the reserved
// folder, or the placeholder and its sibling, while they are still ours)
// and answers the copy's error text.
std::string discard_failed_copy(const std::filesystem::path& target, const Error& copy_error);

}  // namespace corvalind
