#pragma once
// Copying and removing the items of "Copy to" and "Move to". Links are
// copied and removed as links, never followed, so a link back up the tree
// cannot loop; FIFOs, sockets and devices are never opened (a FIFO would
// hang the copy).

#include <filesystem>
#include <string>

#include "base/result.hpp"

namespace corvalind {

// Copies `source` so that no half copy ever carries the final name. For a
// folder, `target` is the name the copy is to take: the tree is copied into
// a journaled hidden folder beside it (FolderOutput), flushed once, and
// renamed at the end to `target`, or to the next free name "name (2)" …
// when another took it meanwhile; a failure leaves nothing. For a file or a
// link, `target` is a claimed placeholder (reserve_free_output_path): the
// copy is written into its ".partial" sibling (partial_path_for: a private
// folder for a name too long for that) and published over it, and
// discard_failed_copy removes what a failure left. Data moves by
// copy_file_range; modes are kept. Anything else fails with "{name}: not a
// regular file".
Status copy_dir_recursive(const std::filesystem::path& source, const std::filesystem::path& target);

// Removes a folder with everything in it, or a file; a link is removed as
// a link.
Status remove_path(const std::filesystem::path& path);

// Removes what a failed copy_dir_recursive of a file left at `target` (the
// placeholder and its sibling, while they are still ours) and answers the
// copy's error text.
std::string discard_failed_copy(const std::filesystem::path& target, const Error& copy_error);

}  // namespace corvalind
