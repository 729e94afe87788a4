#pragma once
// Copying and removing the items of "Copy to" and "Move to". Links are
// copied and removed as links, never followed, so a link back up the tree
// cannot loop; FIFOs, sockets and devices are never opened (a FIFO would
// hang the copy).

#include <filesystem>
#include <string>

#include "base/result.hpp"

namespace corvalind {

// Copies `source` onto a target its caller reserved. For a folder, `target`
// is the empty folder just created for it and is filled in place (never
// removed and made again, which would merge with whatever appeared there
// meanwhile); the tree is flushed once at the end. For a file or a link,
// `target` is a claimed placeholder (reserve_free_output_path): the copy is
// written into its ".partial" sibling and published over it, so no half
// file ever carries the final name. Data moves by copy_file_range; modes
// are kept. Anything else fails with "{name}: not a regular file". On
// failure what was copied so far stays: discard_failed_copy removes it.
Status copy_dir_recursive(const std::filesystem::path& source, const std::filesystem::path& target);

// Removes a folder with everything in it, or a file; a link is removed as
// a link.
Status remove_path(const std::filesystem::path& path);

// Removes what a failed copy_dir_recursive left at `target` (the partial
// tree, or the placeholder and its sibling while they are still ours) and
// answers the copy's error text.
std::string discard_failed_copy(const std::filesystem::path& target, const Error& copy_error);

}  // namespace corvalind
